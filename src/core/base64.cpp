/*
 * Turns bytes into base64 text and back, three bytes to four digits, by packing each group into
 * the low 24 bits of an integer. Encoding takes digits from one alphabet string, and decoding
 * looks them up in a 256-entry table built from that same string at compile time, so the two
 * directions cannot disagree. Neither keeps state between calls.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace brisklane::core {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table()
{
    std::array<std::uint8_t, 256> table{};
    // Zero is the value of 'A', so unlisted bytes need their own mark. '=' stays unlisted too,
    // which is how padding anywhere but the end is refused.
    table.fill(kNotInAlphabet);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto kDecode = make_decode_table();

std::unexpected<std::string> invalid()
{
    return std::unexpected(std::string("Invalid base64 text"));
}

}  // namespace

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16
            | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8
            | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kAlphabet[(group >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0)
        return out;
    // One or two bytes are left, held at the top of the group with zeros below. The single byte
    // 0x4D gives digits 19 and 16, so "TQ==".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2)
        group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
    return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return invalid();
    std::size_t padding = 0;
    // A non-empty text has at least four characters here, so looking two from the end stays in
    // bounds.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // A padding place adds six zero bits, keeping the real digits at the top. "TWE=" gives
            // 0x4D6100, hence bytes 4D 61; "TWF=" gives 0x4D6140, whose low byte is not zero, and
            // is refused.
            std::uint8_t value = 0;
            if (k < digits) {
                value = kDecode[static_cast<unsigned char>(text[i + k])];
                if (value == kNotInAlphabet)
                    return invalid();
            }
            group = group << 6 | value;
        }
        out += static_cast<char>(group >> 16);
        if (digits >= 3)
            out += static_cast<char>((group >> 8) & 0xFF);
        if (digits == 4)
            out += static_cast<char>(group & 0xFF);
        // Bits below the last whole byte must be zero, else two texts would decode alike.
        if ((digits == 2 && (group & 0xFFFF) != 0) || (digits == 3 && (group & 0xFF) != 0))
            return invalid();
    }
    return out;
}

}  // namespace brisklane::core
