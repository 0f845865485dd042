/*
 * Lower-cases and classifies Unicode text through ICU, and converts between UTF-8 and code points.
 * unicode_lower repairs its input, widens it to UTF-16 for ICU, lowers it and encodes the result
 * back to UTF-8. Ill-formed input ends up as U+FFFD instead of causing a failure.
 */
#include "core/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

#include "core/text.h"

namespace brisklane::core {

std::string unicode_lower(std::string_view text)
{
    const std::string valid = lossy_utf8(text);
    std::u16string wide;
    // Enough for any input, since UTF-16 never needs more units than UTF-8 needs bytes.
    wide.reserve(valid.size());
    for (const char32_t c : utf8_code_points(valid)) {
        if (c < 0x10000) {
            wide.push_back(static_cast<char16_t>(c));
        } else {
            // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits give D83D and lower ten bits DE00.
            wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    // Lower-casing can grow a text (U+0130 becomes two code units); a second try with the
    // length ICU asked for always fits.
    std::vector<UChar> lowered(wide.size() + 8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
        reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.resize(static_cast<std::size_t>(length));
        // ICU functions return at once when handed a failure status, so it must be cleared before
        // the second try.
        status = U_ZERO_ERROR;
        length = u_strToLower(lowered.data(), length, reinterpret_cast<const UChar*>(wide.data()),
            static_cast<int32_t>(wide.size()), "", &status);
    }
    // The fallback is the repaired text with its case unchanged.
    if (U_FAILURE(status))
        return valid;
    std::string out;
    out.reserve(valid.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Advances i by one or two units, joining a surrogate pair into one code point.
        U16_NEXT(lowered.data(), i, length, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

bool is_unicode_alphanumeric(char32_t code_point)
{
    const auto c = static_cast<UChar32>(code_point);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    const int8_t type = u_charType(c);
    // All three number categories count, so U+00BD (one half) is accepted as well as decimal
    // digits.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::u32string utf8_code_points(std::string_view text)
{
    const std::string valid = lossy_utf8(text);
    std::u32string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    const auto size = static_cast<int32_t>(valid.size());
    for (int32_t i = 0; i < size;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point)
{
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    // Reports an error for surrogates and values above U+10FFFF, which become U+FFFD; four bytes
    // hold any other code point.
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(code_point), error);
    if (error)
        out += "\xEF\xBF\xBD";
    else
        out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace brisklane::core
