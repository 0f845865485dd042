#include "core/text.h"
#include "core/unicode_case.h"

#include <ostream>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

struct LossyCase {
    const char* name;
    std::string_view bytes;
    std::string_view text;
};
void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }
class LossyUtf8 : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyUtf8, ReplacesEachMaximalIllFormedSubpart)
{
    const LossyCase& c = GetParam();
    EXPECT_EQ(lossy_utf8(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
}

#define FFFD "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(Bytes, LossyUtf8, testing::Values(
    LossyCase{"ascii",                "plain.txt",                 "plain.txt"},
    LossyCase{"valid_multibyte",      "caf\xC3\xA9 \xF0\x9F\x93\x81", "caf\xC3\xA9 \xF0\x9F\x93\x81"},
    LossyCase{"embedded_nul",         {"a\0b", 3},                 {"a\0b", 3}},
    LossyCase{"truncated_three_byte", "a\xE2\x82z",                "a" FFFD "z"},
    LossyCase{"truncated_at_end",     "a\xF0\x9F\x93",             "a" FFFD},
    LossyCase{"stray_continuations",  "\x80\x80",                  FFFD FFFD},
    LossyCase{"invalid_lead_bytes",   "\xFF\xFE",                  FFFD FFFD},
    LossyCase{"overlong_slash",       "\xC0\xAF",                  FFFD FFFD},
    LossyCase{"overlong_three_byte",  "\xE0\x80\xAF",              FFFD FFFD FFFD},
    LossyCase{"surrogate",            "\xED\xA0\x80",              FFFD FFFD FFFD},
    LossyCase{"above_unicode",        "\xF4\x90\x80\x80",          FFFD FFFD FFFD FFFD},
    LossyCase{"latin1_name",          "r\xE9sum\xE9.doc",          "r" FFFD "sum" FFFD ".doc"}),
    [](const testing::TestParamInfo<LossyCase>& info) { return info.param.name; });
#undef FFFD

TEST(PathText, NamesFromDiskBecomeValidText)
{
    EXPECT_EQ(path_text(std::filesystem::path("/tmp/r\xE9sum\xE9")), "/tmp/r\xEF\xBF\xBDsum\xEF\xBF\xBD");
}

TEST(IsBlank, OnlyUnicodeWhiteSpaceIsBlank)
{
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\r\n\v\f"));
    EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85"));  // no-break, ideographic, line separator, next line
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero-width space is not White_Space
    EXPECT_FALSE(is_blank("\xE1\xA0\x8E"));  // Mongolian vowel separator left the property in Unicode 6.3
    EXPECT_FALSE(is_blank(" \xFF"));         // invalid bytes are content
}

TEST(Split, KeepsEveryPieceBetweenSeparators)
{
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(split("1.2.3", '.'), (Pieces{"1", "2", "3"}));
    EXPECT_EQ(split("1..2.", '.'), (Pieces{"1", "", "2", ""})) << "empty pieces are kept";
    EXPECT_EQ(split("", '.'), Pieces{""});
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly)
{
    EXPECT_EQ(trim_white_space(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80\xE2\x80\xA8"), "x");  // no-break, ideographic, line separator
    EXPECT_EQ(trim_white_space(" \t\n"), "");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx\xE2\x80\x8B"), "\xE2\x80\x8Bx\xE2\x80\x8B");  // zero-width space stays
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");                      // invalid bytes are content
    EXPECT_EQ(trim_white_space(" \xFF \x80 "), "\xFF \x80");           // also a lone continuation byte after a blank
    EXPECT_EQ(trim_white_space("a\xA0"), "a\xA0");                      // a stray continuation byte is not U+00A0
    EXPECT_EQ(trim_leading_white_space("\xC2\xA0 a \n"), "a \n");
}

TEST(UnicodeCase, LowerCasesAndClassifiesBeyondAscii)
{
    EXPECT_EQ(unicode_lower("ÉCOLE Straße İ"), "école straße i\xCC\x87");
    EXPECT_EQ(unicode_lower("a\xFF" "B"), "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(is_unicode_alphanumeric(U'é'));
    EXPECT_TRUE(is_unicode_alphanumeric(U'\u0663'));  // Arabic-Indic digit three (Nd)
    EXPECT_TRUE(is_unicode_alphanumeric(U'\u00BD'));  // one half (No)
    EXPECT_FALSE(is_unicode_alphanumeric(U'_'));
    EXPECT_FALSE(is_unicode_alphanumeric(U' '));
}

// Only A to Z fold: the names compared this way are ASCII by convention, and a locale-aware or
// Unicode fold would make "CACHE" differ between machines.
TEST(AsciiCase, OnlyLettersAToZFold)
{
    EXPECT_EQ(ascii_lower("Caches/\xC3\x84\xC3\x9F-Z"), "caches/\xC3\x84\xC3\x9F-z");
    EXPECT_TRUE(equals_ascii_ci("DerivedData", "deriveddata"));
    EXPECT_FALSE(equals_ascii_ci("Cache", "Caches"));
    EXPECT_FALSE(equals_ascii_ci("\xC3\x84", "\xC3\xA4"));  // Ä and ä are not ASCII letters
    EXPECT_TRUE(contains_ascii_ci("/Users/x/Library/CACHES/app", "/caches/"));
    EXPECT_FALSE(contains_ascii_ci("/Users/x/Library/Cache", "/cache/"));
    EXPECT_TRUE(contains_ascii_ci("anything", ""));
}

}  // namespace
}  // namespace brisklane::core
