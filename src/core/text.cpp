/*
 * Checks, repairs, splits, trims and compares text that may hold ill-formed UTF-8. Validation,
 * repair, trimming and the blank test all rest on decode_one, which reports one sequence's code
 * point, length and validity; forward loops advance by that length, which is at least 1, so they
 * end. Splitting and the case-insensitive comparisons work on single bytes without decoding. The
 * split and trim functions return views into the caller's text, which must outlive them.
 */
#include "core/text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace brisklane::core {
namespace {

struct Decoded {
    // Stays 0 for an ill-formed sequence, so test valid before using it.
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes consumed; for an ill-formed sequence, its maximal subpart (at least 1)
    bool valid = false;
};

// Decodes the sequence at `at` after Unicode's table of well-formed UTF-8 byte sequences:
// the second byte's range depends on the first, which rules out overlong forms, surrogates
// and values above U+10FFFF at the earliest byte that shows them.
Decoded decode_one(std::string_view bytes, std::size_t at)
{
    // Plain char may be signed, and a byte such as 0xE2 would then fail the range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};

    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte must start at
        // A0 here.
        if (lead == 0xE0)
            second_low = 0xA0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        // F4 90 80 80 would be 0x110000, just past the last code point.
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // Stray continuation bytes land here, as do C0 and C1, which could only start overlong
        // forms, and F5 to FF.
        return {0, 1, false};
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return {0, i, false};
        const unsigned char next = byte(i);
        const unsigned char low = i == 1 ? second_low : 0x80;
        const unsigned char high = i == 1 ? second_high : 0xBF;
        // The offending byte is not counted, so the caller decodes it afresh as a possible start:
        // in E2 82 41 the first two bytes are one bad piece and 41 is still read as "A".
        if (next < low || next > high)
            return {0, i, false};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = value << 6 | (next & 0x3F);
    }
    return {value, length, true};
}

// Unicode's White_Space property, in ascending order.
constexpr std::array<char32_t, 25> kWhiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

}  // namespace

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        if (!d.valid)
            return false;
        at += d.length;
    }
    return true;
}

std::size_t well_formed_length(std::string_view bytes, std::size_t at) noexcept
{
    const Decoded d = decode_one(bytes, at);
    return d.valid ? d.length : 0;
}

std::string lossy_utf8(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // Only an estimate: a replacement takes three bytes and may stand for a single bad one, so the
    // string can still grow.
    out.reserve(bytes.size() + 8);
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        if (d.valid)
            out.append(bytes.substr(at, d.length));
        else
            out.append("\xEF\xBF\xBD");
        at += d.length;
    }
    return out;
}

std::string path_text(const std::filesystem::path& path)
{
    // Different ill-formed names can give the same text, so the result cannot always be turned
    // back into the path.
    return lossy_utf8(path.native());
}

namespace {

bool is_white_space(const Decoded& d)
{
    // The binary search relies on kWhiteSpace staying in ascending order.
    return d.valid && std::binary_search(kWhiteSpace.begin(), kWhiteSpace.end(), d.code_point);
}

}  // namespace

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        // After a trailing separator, start equals the text's size, where substr still gives an
        // empty piece: "a," yields "a" and "".
        start = at + 1;
    }
}

std::string_view trim_leading_white_space(std::string_view text)
{
    while (!text.empty()) {
        const Decoded d = decode_one(text, 0);
        if (!is_white_space(d))
            break;
        text.remove_prefix(d.length);
    }
    return text;
}

std::string_view trim_trailing_white_space(std::string_view text)
{
    while (!text.empty()) {
        // Back up to the lead byte of the last sequence (at most four bytes of UTF-8).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Decoded d = decode_one(text, start);
        // The sequence must also reach the very end. For a blank followed by a stray 0x80, start
        // backs up to the blank, whose length 1 falls short of 2, so trimming stops.
        if (!is_white_space(d) || start + d.length != text.size())
            break;
        text.remove_suffix(d.length);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text)
{
    return trim_trailing_white_space(trim_leading_white_space(text));
}

bool is_blank(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_one(text, at);
        if (!is_white_space(d))
            return false;
        at += d.length;
    }
    return true;
}

namespace {

// Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 sequences stay intact and must match
// exactly in comparisons.
constexpr char lower_ascii_letter(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool same_ignoring_ascii_case(char a, char b) noexcept { return lower_ascii_letter(a) == lower_ascii_letter(b); }

}  // namespace

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower_ascii_letter);
    return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) noexcept
{
    return std::ranges::equal(a, b, same_ignoring_ascii_case);
}

bool contains_ascii_ci(std::string_view text, std::string_view needle) noexcept
{
    // An empty needle is found as an empty range, which looks like no match, so it is tested
    // separately.
    return !std::ranges::search(text, needle, same_ignoring_ascii_case).empty() || needle.empty();
}

}  // namespace brisklane::core
