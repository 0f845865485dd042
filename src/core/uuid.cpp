/*
 * Makes random version-4 identifiers and converts them to and from text. parse_uuid chooses the
 * spelling by length alone, strips braces or the URN prefix, and hands the rest to read_hex, which
 * indexes without bounds checks and so depends on that choice. uuid_text places its hyphens before
 * the same four bytes where read_hex expects them, so its output parses back to the same value.
 */
#include "core/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::core {
namespace {

// Reads 32 hex digits from `text`; when `hyphenated`, a '-' must stand before bytes 4, 6, 8 and 10
// (the 9th, 14th, 19th and 24th characters). `text` holds exactly the needed characters.
std::optional<Uuid> read_hex(std::string_view text, bool hyphenated)
{
    Uuid id;
    std::size_t at = 0;
    for (std::size_t byte = 0; byte < id.bytes.size(); ++byte) {
        if (hyphenated && (byte == 4 || byte == 6 || byte == 8 || byte == 10)) {
            if (text[at] != '-')
                return std::nullopt;
            ++at;
        }
        const int high = hex_digit_value(text[at]);
        const int low = hex_digit_value(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a7" gives 10 * 16 + 7 = 167, the byte 0xA7.
        id.bytes[byte] = static_cast<std::uint8_t>(high * 16 + low);
        at += 2;
    }
    return id;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII letters, so the result does not depend on the process locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

Uuid new_uuid_v4()
{
    Uuid id;
    std::size_t filled = 0;
    while (filled < id.bytes.size()) {
        // A call may deliver fewer bytes than asked or be interrupted by a signal; `filled` keeps
        // what has arrived, and the next call asks only for the remainder.
        const ssize_t got = ::getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const std::string reason = platform::os_error_text("getrandom", errno);
            std::fprintf(stderr, "Cannot make a random identifier: %s\n", reason.c_str());
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    // Only the fixed bits are overwritten: 0xC7 becomes 0x47 here, and 0xFF becomes 0xBF below.
    // The other 122 bits stay random.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // variant 10xx
    return id;
}

std::string uuid_text(const Uuid& id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t byte = 0; byte < id.bytes.size(); ++byte) {
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10)
            text += '-';
        text += kDigits[id.bytes[byte] >> 4];
        text += kDigits[id.bytes[byte] & 0x0F];
    }
    return text;
}

std::optional<Uuid> parse_uuid(std::string_view text)
{
    constexpr std::string_view kUrnPrefix = "urn:uuid:";
    // The wrapped lengths are 36 + 2 braces = 38 and 9 prefix characters + 36 = 45.
    switch (text.size()) {
    case 32:
        return read_hex(text, false);
    case 36:
        return read_hex(text, true);
    case 38:
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        return read_hex(text.substr(1, 36), true);
    case 45:
        if (!equals_ignoring_case(text.substr(0, kUrnPrefix.size()), kUrnPrefix))
            return std::nullopt;
        return read_hex(text.substr(kUrnPrefix.size()), true);
    default:
        return std::nullopt;
    }
}

}  // namespace brisklane::core
