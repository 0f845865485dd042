#pragma once  // src/app/native_texts.h: the few texts the back end shows itself, in the UI language

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisklane::shell {
class Shell;
}

namespace brisklane::app {

// The UI languages, in the column order of the text table.
inline constexpr std::array<std::string_view, 12> ui_languages = {
    "en", "de", "fr", "es", "ja", "zh", "pt", "ko", "it", "hi", "ru", "ar"};

// One key and its text in each language, in the order of ui_languages.
struct NativeTextRow {
    std::string_view key;
    std::array<std::string_view, 12> texts;
};

// The whole table (31 rows); every cell is filled and carries the placeholders of its English text.
[[nodiscard]] std::span<const NativeTextRow> native_text_table();

// The text of `key` in the UI language, or `key` itself when the table has no such row.
// Safe from any thread; never fails.
[[nodiscard]] std::string translate(std::string_view key);

// translate(key) with each "{name}" replaced by its value, pair by pair in the given order, so
// a value that holds a later pair's placeholder is replaced too. Placeholders without a pair stay.
[[nodiscard]] std::string translate_with(std::string_view key,
    const std::vector<std::pair<std::string, std::string>>& pairs);

// The process-wide UI language, always one of ui_languages. Loaded from lang.txt on first use.
[[nodiscard]] std::string ui_language();

// The code a page's language tag stands for: the part before the first '_' or '-', in lower
// case, when that is one of ui_languages ("pt-BR" gives "pt"); nothing otherwise.
[[nodiscard]] std::optional<std::string> normalize_language(std::string_view tag);

// The language lang.txt's content names: the text trimmed of white space when it is exactly
// one of ui_languages (case-sensitive), otherwise "en".
[[nodiscard]] std::string language_from_file_text(std::string_view text);

// <app data>/lang.txt, or nothing without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> language_file_path();

// Makes `tag`'s language the UI language and keeps it in lang.txt (0600, written atomically;
// a failed write keeps the language for this run only). A tag that names none of the
// languages changes nothing. Returns whether the language was set.
bool set_native_language(std::string_view tag);

// Sets the menu-bar menu's three items and the entry that opens the health popover to their
// texts in the UI language, one after the other on the main thread.
void relabel_tray_menu(shell::Shell& shell);

}  // namespace brisklane::app
