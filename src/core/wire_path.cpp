/*
 * Converts path bytes to the escaped text form and back. wire_path copies well-formed sequences
 * and escapes the other bytes; path_from_wire undoes this, then encodes its result again to prove
 * that the input was the one accepted form. wire_display_text goes one way only, because it drops
 * the escaped values.
 */
#include "core/wire_path.h"

#include "core/text.h"

namespace brisklane::core {
namespace {

constexpr char kEscape = '\0';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_escape(std::string& out, unsigned char byte)
{
    // Byte 0xE9 becomes NUL, 'E', '9': three bytes for one.
    out.push_back(kEscape);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

}  // namespace

bool needs_wire_escape(std::string_view bytes)
{
    return bytes.find(kEscape) != std::string_view::npos || !is_valid_utf8(bytes);
}

std::string wire_path(std::string_view bytes)
{
    if (!needs_wire_escape(bytes))
        return std::string(bytes);
    std::string out;
    // Each escape adds two bytes, so the spare 16 cover eight escapes before the string must grow.
    out.reserve(bytes.size() + 16);
    for (std::size_t at = 0; at < bytes.size();) {
        // NUL is itself well-formed UTF-8, so it is forced to length 0 here; copied raw, it would
        // read as the start of an escape.
        const std::size_t length = bytes[at] == kEscape ? 0 : well_formed_length(bytes, at);
        if (length == 0) {
            append_escape(out, static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

std::string wire_path(const std::filesystem::path& path)
{
    return wire_path(std::string_view(path.native()));
}

std::vector<std::string> wire_paths(const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& path : paths)
        out.push_back(wire_path(path));
    return out;
}

std::expected<std::string, std::string> path_from_wire(std::string_view wire)
{
    // Text that is invalid UTF-8 but holds no NUL also goes past this shortcut; the loop copies it
    // unchanged and the final comparison rejects it.
    if (!needs_wire_escape(wire))
        return std::string(wire);
    std::string bytes;
    bytes.reserve(wire.size());
    for (std::size_t at = 0; at < wire.size(); ++at) {
        if (wire[at] != kEscape) {
            bytes.push_back(wire[at]);
            continue;
        }
        // The bounds tests turn an escape cut off by the end of the text into an error instead of
        // a read past it.
        const int high = at + 1 < wire.size() ? hex_digit_value(wire[at + 1]) : -1;
        const int low = at + 2 < wire.size() ? hex_digit_value(wire[at + 2]) : -1;
        if (high < 0 || low < 0)
            return std::unexpected(std::string("malformed escaped byte in a path"));
        bytes.push_back(static_cast<char>(high << 4 | low));
        at += 2;
    }
    // Lower-case digits, escapes of bytes that form valid text and raw bytes that are not valid
    // text are not what wire_path writes; accepting them would give one file two names.
    if (wire_path(bytes) != wire)
        return std::unexpected(std::string("malformed escaped byte in a path"));
    return bytes;
}

std::string wire_display_text(std::string_view wire)
{
    std::string out;
    out.reserve(wire.size());
    for (std::size_t at = 0; at < wire.size(); ++at) {
        if (wire[at] != kEscape) {
            out.push_back(wire[at]);
            continue;
        }
        out.append(kReplacement);
        // Skips the two digits without checking them; a truncated escape simply ends the loop.
        at += 2;
    }
    return lossy_utf8(out);
}

}  // namespace brisklane::core
