/*
 * Fixes the text form in which file paths, whose bytes need not be valid UTF-8, travel through
 * JSON. Valid text passes unchanged, while a NUL or a byte outside valid UTF-8 becomes a NUL
 * followed by two upper-case hex digits. One table goes from bytes to wire text and back; another
 * lists texts that path_from_wire must refuse. The refusals matter as much as the round trip,
 * because they keep two different texts from naming the same path.
 */
#include "core/json.h"
#include "core/text.h"
#include "core/wire_path.h"

#include <ostream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

using namespace std::string_view_literals;

// Both sides are string views because they may hold NULs. A row with a NUL needs the sv suffix,
// since conversion from a plain literal stops at the first one.
struct WireCase {
    const char* name;
    std::string_view bytes;
    std::string_view wire;
};
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }
class WirePath : public testing::TestWithParam<WireCase> {};

// Each case is checked both ways and through a JSON text, since that is where the form travels.
TEST_P(WirePath, WritesTheOneFormAndReadsTheBytesBack)
{
    const WireCase& c = GetParam();
    const std::string wire = wire_path(c.bytes);
    EXPECT_EQ(wire, c.wire);
    EXPECT_TRUE(is_valid_utf8(wire));
    // The predicate must be true exactly when the conversion changes something, so a caller can
    // skip the conversion on false.
    EXPECT_EQ(needs_wire_escape(c.bytes), c.bytes != c.wire);

    const auto back = path_from_wire(wire);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.bytes);

    const auto parsed = parse_json_strict(Json(wire).dump());
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(path_from_wire(parsed->get<std::string>()).value_or("?"), c.bytes);
}

// Escaping goes byte by byte and resumes at the next valid character: in E2 E2 82 AC only the
// first E2 is escaped, and the other three bytes stay as one character. Some literals are split
// after "\0" because an octal escape takes up to three digits: "\000b" would be a single NUL and a
// b.
INSTANTIATE_TEST_SUITE_P(Bytes, WirePath, testing::Values(
    WireCase{"ascii",                "/home/u/plain.txt",            "/home/u/plain.txt"},
    WireCase{"valid_two_byte",       "caf\xC3\xA9",                  "caf\xC3\xA9"},
    WireCase{"valid_three_byte",     "\xE6\x96\x87\xE4\xBB\xB6",     "\xE6\x96\x87\xE4\xBB\xB6"},
    WireCase{"valid_four_byte",      "\xF0\x9F\x93\x81 photos",      "\xF0\x9F\x93\x81 photos"},
    WireCase{"noncharacter_is_text", "\xEF\xBF\xBF",                 "\xEF\xBF\xBF"},
    WireCase{"replacement_is_text",  "\xEF\xBF\xBD",                 "\xEF\xBF\xBD"},
    WireCase{"latin1_name",          "caf\xE9",                      "caf\0E9"sv},
    WireCase{"two_invalid_bytes",    "bad\xFF\xFE",                  "bad\0FF\0FE"sv},
    WireCase{"overlong_slash",       "\xC0\xAF",                     "\0C0\0AF"sv},
    WireCase{"overlong_three_byte",  "\xE0\x80\xAF",                 "\0E0\0" "80\0AF"sv},
    WireCase{"overlong_nul",         "\xC0\x80",                     "\0C0\0" "80"sv},
    WireCase{"encoded_surrogate",    "\xED\xA0\x80",                 "\0ED\0A0\0" "80"sv},
    WireCase{"surrogate_pair",       "\xED\xA0\xBD\xED\xB2\xA9",     "\0ED\0A0\0BD\0ED\0B2\0A9"sv},
    WireCase{"above_unicode",        "\xF4\x90\x80\x80",             "\0F4\0" "90\0" "80\0" "80"sv},
    WireCase{"truncated_at_end",     "a\xF0\x9F\x93",                "a\0F0\0" "9F\0" "93"sv},
    WireCase{"truncated_mid_name",   "a\xE2\x82z",                   "a\0E2\0" "82z"sv},
    WireCase{"lead_before_valid",    "\xE2\xE2\x82\xAC",             "\0E2\xE2\x82\xAC"sv},
    WireCase{"stray_continuation",   "x\x80y",                       "x\0" "80y"sv},
    WireCase{"nul_is_escaped",       "a\0b"sv,                       "a\0" "00b"sv},
    WireCase{"empty",                "",                             ""}),
    [](const testing::TestParamInfo<WireCase>& info) { return info.param.name; });

TEST(WirePath, EveryByteAboveAsciiAloneIsEscaped)
{
    // None of these bytes is valid UTF-8 alone: 80 to BF continue a character that never began,
    // and the rest begin one that never continues or cannot occur. E9, for example, must give n,
    // NUL, E9.
    for (int value = 0x80; value <= 0xFF; ++value) {
        const std::string bytes = fmt::format("n{}", static_cast<char>(value));
        SCOPED_TRACE(value);
        EXPECT_EQ(wire_path(bytes), fmt::format("n{}{:02X}", '\0', value));
        EXPECT_EQ(path_from_wire(wire_path(bytes)).value_or("?"), bytes);
    }
}

TEST(WirePath, NamesThatDifferOnlyInInvalidBytesStayApart)
{
    EXPECT_NE(wire_path("bad\xFFname.bin"sv), wire_path("bad\xFEname.bin"sv));
    // Display text is lossy: the escaped FF turns into U+FFFD, so the path cannot be recovered
    // from it. Only the wire text can identify a file.
    EXPECT_EQ(wire_display_text(wire_path("bad\xFFname.bin"sv)), "bad\xEF\xBF\xBDname.bin");
}

struct RefusedCase {
    const char* name;
    std::string_view wire;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class PathFromWire : public testing::TestWithParam<RefusedCase> {};

TEST_P(PathFromWire, RefusesWhatWirePathNeverWrites)
{
    const auto got = path_from_wire(GetParam().wire);
    // Has to stop the test, since error() may be read only when there is no value.
    ASSERT_FALSE(got) << "read as a path";
    EXPECT_EQ(got.error(), "malformed escaped byte in a path");
}

// Several rows decode to sensible bytes and are refused all the same. 41 is the letter A, which is
// written plainly, and C3 A9 or E2 82 AC together form a valid character that needs no escape.
// Accepting them would give one path a second spelling.
INSTANTIATE_TEST_SUITE_P(Texts, PathFromWire, testing::Values(
    RefusedCase{"lone_nul",            "a\0"sv},
    RefusedCase{"one_digit",           "a\0F"sv},
    RefusedCase{"not_hexadecimal",     "a\0GG"sv},
    RefusedCase{"lower_case_digits",   "a\0ff"sv},
    RefusedCase{"escaped_ascii",       "\0" "41"sv},
    RefusedCase{"escapes_form_text",   "caf\0C3\0A9"sv},
    RefusedCase{"escapes_end_a_text",  "\0E2\0" "82\0AC"sv},
    RefusedCase{"raw_invalid_byte",    "caf\xE9"sv}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::core
