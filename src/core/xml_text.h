#pragma once  // src/core/xml_text.h: text placed inside the XML documents we write (property lists)

#include <string>
#include <string_view>

namespace brisklane::core {

// `text` with "&", "<" and ">" written as their character references, for element content.
[[nodiscard]] std::string xml_escape(std::string_view text);

// Whether XML 1.0 can carry `text` at all: valid UTF-8 holding only the characters the format
// allows (tab, line feed and carriage return among the controls; no U+FFFE or U+FFFF). No escape
// can represent the others, so a document holding one is not well-formed.
[[nodiscard]] bool is_xml_text(std::string_view text);

}  // namespace brisklane::core
