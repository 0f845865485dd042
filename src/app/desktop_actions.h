#pragma once  // src/app/desktop_actions.h: previews, the save dialog, Finder actions and Settings panes

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::shell {
class Shell;
}

namespace brisklane::app {

// Paths from the page reach a tool only when absolute after "~" expansion: a relative path
// could start with "-" and be read as an option. Every action below blocks until its tool is
// done, at most `desktop_tool_timeout_secs`, so a hung tool cannot hold a thread forever.
inline constexpr std::uint32_t desktop_tool_timeout_secs = 120;

// True when the last path component has the extension mp4, mov or m4v (ASCII case ignored);
// a component's leading dot starts no extension. No file-system access.
[[nodiscard]] bool is_video_file(std::string_view path);

// Opens a preview of `path`: a video in QuickTime Player, anything else in a Quick Look
// window that replaces the one opened before (at most one is open). Errors:
// "Path does not exist: <expanded path>", "Failed to open QuickTime Player: <reason>",
// "QuickTime Player could not open this video", "Failed to launch QuickLook: <reason>".
[[nodiscard]] std::expected<void, std::string> quicklook_preview(std::string_view path);

// Closes the Quick Look window quicklook_preview opened last, if any.
void quicklook_close();

// The process id of the open Quick Look preview, if any (for tests).
[[nodiscard]] std::optional<int> quicklook_child_pid();

// The file name the save dialog suggests for `default_name`: its last normal component, or
// "export.txt" when there is none.
[[nodiscard]] std::string suggested_file_name(std::string_view default_name);

struct SaveTextRequest {
    std::string default_name;
    std::string contents;
    std::optional<std::string> filter_name;
    std::optional<std::vector<std::string>> extensions;
};

// Asks where to save through the shell's save dialog (blocking until the user answers; never
// call it on the main thread) and writes the text there. true when written, false when the
// user cancelled. Errors: "Invalid save location: <reason>", "Could not write file: <reason>".
[[nodiscard]] std::expected<bool, std::string> save_text_file(shell::Shell& shell, const SaveTextRequest& request);

// The target inside an AppleScript string literal: backslashes doubled, then quotes escaped.
[[nodiscard]] std::string applescript_escape(std::string_view text);

enum class FinderScript { Reveal, OpenFolder, GetInfo };

// The exact script text for `target` (already an absolute path).
[[nodiscard]] std::string finder_script(FinderScript script, std::string_view target);

// The Finder actions. Each answers nothing on success or the finished error text.
[[nodiscard]] std::expected<void, std::string> reveal_in_finder(std::string_view path);
[[nodiscard]] std::expected<void, std::string> open_path(std::string_view path);
[[nodiscard]] std::expected<void, std::string> get_info(std::string_view path);
[[nodiscard]] std::expected<void, std::string> open_enclosing_folder(std::string_view path);

// The Settings URL of a pane identifier (exact, case-sensitive), or nothing.
[[nodiscard]] std::optional<std::string_view> settings_pane_url(std::string_view pane);

// Opens a Settings pane. Errors: "Unknown settings pane: <pane>", "Couldn't open Settings:
// <reason>", "Couldn't open System Settings.".
[[nodiscard]] std::expected<void, std::string> open_settings_pane(std::string_view pane);

}  // namespace brisklane::app
