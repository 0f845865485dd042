/*
 * Checks which strings XML can carry and how markup characters are escaped. is_xml_text judges the
 * characters alone, so text with & and < passes it and still has to go through xml_escape.
 */
#include "core/xml_text.h"

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

struct XmlCase {
    const char* name;
    std::string_view text;
    bool carried;
};
void PrintTo(const XmlCase& c, std::ostream* os) { *os << c.name; }
class XmlText : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlText, TellsWhatXmlCanCarry)
{
    EXPECT_EQ(is_xml_text(GetParam().text), GetParam().carried);
}

// U+FFFE and U+FFFF are well-formed UTF-8 yet outside XML's character range, so a UTF-8 check
// alone would let them through. U+FFFD, one below, is allowed.
INSTANTIATE_TEST_SUITE_P(Texts, XmlText, testing::Values(
    XmlCase{"path_with_markup_characters", "/Users/R&D <lab>/x", true},
    XmlCase{"tab_and_line_breaks", "a\tb\nc\r", true},
    XmlCase{"accents_and_emoji", "/Users/Zoë/📁", true},
    XmlCase{"control_character", "a\x01" "b", false},
    XmlCase{"nul", std::string_view("a\0b", 3), false},
    XmlCase{"invalid_utf8", "/Users/\xff", false},
    XmlCase{"noncharacter_fffe", "a\xef\xbf\xbe", false},
    XmlCase{"noncharacter_ffff", "a\xef\xbf\xbf", false},
    XmlCase{"last_allowed_bmp_character", "a\xef\xbf\xbd", true}),
    [](const testing::TestParamInfo<XmlCase>& info) { return info.param.name; });

TEST(XmlEscape, EscapesWhatElementContentCannotHold)
{
    // Quotes stay as they are, which suits element content but not a quoted attribute value.
    EXPECT_EQ(xml_escape("R&D <lab> \"q\""), "R&amp;D &lt;lab&gt; \"q\"");
}

}  // namespace
}  // namespace brisklane::core
