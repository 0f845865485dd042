#pragma once  // src/core/text.h: text from disk and from the user, which need not be valid UTF-8

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hex_digits.h"
#include "platform/text_lines.h"

namespace brisklane::core {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at `at` (1 to 4), or 0 when the byte
// there does not start one. `at` must lie inside `bytes`.
[[nodiscard]] std::size_t well_formed_length(std::string_view bytes, std::size_t at) noexcept;

// `bytes` with every ill-formed sequence replaced by U+FFFD; valid input comes back unchanged.
// Each maximal ill-formed subpart becomes one U+FFFD (the Unicode recommendation), so
// "a\xE2\x82z" gives "a\uFFFDz" and "\xFF\xFE" gives two replacement characters.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// The path's bytes as text, lossy as above: for names read from disk that must go into JSON.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// True when `text` is empty or holds only Unicode White_Space characters (the 25 code points
// of that property: tab to carriage return, blank, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Text that is not valid UTF-8 is not blank.
[[nodiscard]] bool is_blank(std::string_view text);

// The lines of `text`, split at line feeds (platform/text_lines.h says how): the platform layer
// below needs the same splitter, so there is one, and core's callers name it here.
using platform::split_lines;

// The pieces of `text` between the `separator`s: one more than there are separators, empty ones
// kept ("1..2" gives "1", "", "2"; "" gives one empty piece). The views point into `text`.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

// `text` without Unicode White_Space characters (the set is_blank uses) at either end. Ill-formed
// bytes are not white space and stop the trimming where they stand.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// The same at the start only, and at the end only.
[[nodiscard]] std::string_view trim_leading_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_trailing_white_space(std::string_view text);

// `text` with only the letters A to Z lowered: names the system compares without regard to case
// but never through the locale.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Comparisons under the same rule, without building lowered copies: they run once per folder
// in the tree walks.
[[nodiscard]] bool equals_ascii_ci(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] bool contains_ascii_ci(std::string_view text, std::string_view needle) noexcept;

// The value of one hexadecimal digit (platform/hex_digits.h), named here for core's callers.
using platform::hex_digit_value;

}  // namespace brisklane::core
