/*
 * Prepares text for XML element content. The two functions are independent: xml_escape neither
 * checks nor removes characters that XML cannot carry, so is_xml_text has to be asked separately.
 */
#include "core/xml_text.h"

#include "core/text.h"

namespace brisklane::core {

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Existing references are escaped again: "&lt;" becomes "&amp;lt;".
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool is_xml_text(std::string_view text)
{
    if (!is_valid_utf8(text))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would otherwise compare as negative and be
        // refused as controls.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF; valid UTF-8 holds no surrogates.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF
            && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

}  // namespace brisklane::core
