#pragma once  // src/core/unicode_case.h: Unicode case mapping and character classes for names users see

#include <string>
#include <string_view>

namespace brisklane::core {

// `text` under Unicode's full lower-case mapping (the root locale, so "I" is always "i"); ill-formed
// UTF-8 is replaced by U+FFFD first. Used where names are sorted the way a person reads them.
[[nodiscard]] std::string unicode_lower(std::string_view text);

// Whether `code_point` is a letter or a digit in Unicode's broad sense: the Alphabetic property,
// or the general categories Nd, Nl and No.
[[nodiscard]] bool is_unicode_alphanumeric(char32_t code_point);

// The code points of `text` in order, ill-formed sequences read as U+FFFD.
[[nodiscard]] std::u32string utf8_code_points(std::string_view text);

// The UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace brisklane::core
