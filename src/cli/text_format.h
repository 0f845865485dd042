#pragma once  // src/cli/text_format.h: sizes, columns and names as the tool prints them
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisklane::cli {

// "0 B"; below 1024 the count and " B"; otherwise the count in binary steps named KB, MB, GB,
// TB, PB with exactly one decimal ("1.5 KB"). PB is the last unit: 1024 PB and more stay in PB.
[[nodiscard]] std::string format_size(std::uint64_t bytes);

// `value` with one decimal place, whatever the process locale says.
[[nodiscard]] std::string one_decimal(double value);

// The number of characters (UTF-8 code points) in `text`; a stray byte counts as one.
[[nodiscard]] std::size_t char_count(std::string_view text);

// `text` padded with blanks on the left (right-aligned) or on the right (left-aligned) to
// `width` characters; longer text comes back whole.
[[nodiscard]] std::string align_right(std::string_view text, std::size_t width);
[[nodiscard]] std::string align_left(std::string_view text, std::size_t width);

// A name or path read from disk, made safe for a terminal: control characters (C0, DEL, C1)
// and bytes that are not UTF-8 are written as "\xNN" (C1 characters as their UTF-8 bytes), so a
// file name cannot move the cursor, clear the screen or retitle the window. Ordinary text,
// non-ASCII letters included, comes back unchanged.
[[nodiscard]] std::string terminal_safe(std::string_view bytes);

}  // namespace brisklane::cli
