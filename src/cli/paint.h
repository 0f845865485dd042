#pragma once  // src/cli/paint.h: the colour switch of the command-line tool and the codes it paints with
#include <string>
#include <string_view>

namespace brisklane::cli {

// The paint codes every coloured text of the tool uses.
namespace code {
inline constexpr std::string_view bold = "1";
inline constexpr std::string_view dim = "2";
inline constexpr std::string_view red = "31";
inline constexpr std::string_view green = "32";
inline constexpr std::string_view yellow = "33";
inline constexpr std::string_view cyan = "36";
}  // namespace code

// Whether the tool paints: NO_COLOR is absent (present with any value, the empty one included,
// turns colour off) and standard output is a terminal. Decided once per process, at the first
// call, and then read without locks; it governs standard error as well, although only standard
// output is tested.
[[nodiscard]] bool color_enabled();

// ESC "[" code "m" text ESC "[0m" when `enabled`, otherwise `text` unchanged.
[[nodiscard]] std::string paint_if(bool enabled, std::string_view code, std::string_view text);

// paint_if(color_enabled(), code, text).
[[nodiscard]] std::string paint(std::string_view code, std::string_view text);

}  // namespace brisklane::cli
