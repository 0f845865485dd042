/*
 * Formats numbers, pads columns and escapes names for terminal output. Number texts come from the
 * core helpers; padding counts characters through char_count, so UTF-8 names line up by code
 * points rather than bytes. terminal_safe walks its input one character at a time and escapes what
 * a terminal could act on.
 */
#include "cli/text_format.h"

#include "core/number_text.h"
#include "core/text.h"

namespace brisklane::cli {

namespace {

void append_hex_byte(std::string& out, unsigned char byte)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    out.append("\\x");
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

}  // namespace

std::string format_size(std::uint64_t bytes)
{
    return core::format_size_short(bytes);
}

std::string one_decimal(double value)
{
    return core::fixed_text(value, 1);
}

std::size_t char_count(std::string_view text)
{
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is C3 A9, and only
    // C3 adds one.
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::string align_right(std::string_view text, std::size_t width)
{
    const std::size_t length = char_count(text);
    // The comparison comes first because `width - length` is unsigned and would wrap for longer
    // text.
    return length >= width ? std::string(text) : std::string(width - length, ' ') + std::string(text);
}

std::string align_left(std::string_view text, std::size_t width)
{
    const std::size_t length = char_count(text);
    return length >= width ? std::string(text) : std::string(text) + std::string(width - length, ' ');
}

std::string terminal_safe(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = core::well_formed_length(bytes, at);
        const bool c0_or_del = length == 1 && (byte < 0x20 || byte == 0x7F);
        // U+0080..U+009F are encoded as C2 80..C2 9F; some terminals act on them as controls.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0;
        // Length 0 marks a malformed byte; stepping over just that one lets the next round pick up
        // valid text right after it.
        if (length == 0) {
            append_hex_byte(out, byte);
            ++at;
        } else if (c0_or_del || c1) {
            // Both bytes of a C1 character are escaped, so C2 9B becomes "\xC2\x9B", while C2 A0
            // is copied as it stands.
            for (std::size_t i = 0; i < length; ++i)
                append_hex_byte(out, static_cast<unsigned char>(bytes[at + i]));
            at += length;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace brisklane::cli
