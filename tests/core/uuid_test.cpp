/*
 * Draws random ids to inspect their text, then feeds a table of accepted and refused spellings to
 * parse_uuid. Accepted spellings are written back through uuid_text and compared with one
 * constant, so a parse that carried over the input's case, braces or prefix would fail.
 */
#include "core/uuid.h"

#include <ostream>
#include <set>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

// The accepted rows below all spell this id. Its version digit 4 sits at index 14 and its variant
// digit 8 at index 19, the two positions the first test inspects.
constexpr const char* kCanonical = "0123abcd-89ab-4def-8123-456789abcdef";

TEST(Uuid, NewIdsAreVersionFourInCanonicalForm)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string text = uuid_text(new_uuid_v4());
        // Must stop the test on a mismatch: the fixed indexes below would read past the end of a
        // shorter text. 36 is 32 digits plus four hyphens.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;                                    // version
        // The top two bits of this digit are fixed at 10, which leaves 1000 to 1011, that is 8, 9,
        // a or b.
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;  // variant 10xx
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
        seen.insert(text);
    }
    // The set drops repeats, so any collision makes it smaller than the number of draws.
    EXPECT_EQ(seen.size(), 64u) << "two random ids were equal";
}

struct UuidCase {
    const char* name;
    const char* text;
    bool accepted;
};
void PrintTo(const UuidCase& c, std::ostream* os) { *os << c.name; }
class ParseUuid : public testing::TestWithParam<UuidCase> {};

TEST_P(ParseUuid, AcceptsTheFourSpellingsOfOneId)
{
    const UuidCase& c = GetParam();
    auto id = parse_uuid(c.text);
    ASSERT_EQ(id.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(uuid_text(*id), kCanonical);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseUuid, testing::Values(
    UuidCase{"canonical",          "0123abcd-89ab-4def-8123-456789abcdef",          true},
    UuidCase{"upper_case",         "0123ABCD-89AB-4DEF-8123-456789ABCDEF",          true},
    UuidCase{"simple",             "0123abcd89ab4def8123456789abcdef",              true},
    UuidCase{"braced",             "{0123abcd-89ab-4def-8123-456789abcdef}",        true},
    UuidCase{"urn_any_case",       "URN:Uuid:0123abcd-89ab-4def-8123-456789abcdef", true},
    UuidCase{"surrounding_blank",  " 0123abcd-89ab-4def-8123-456789abcdef",         false},
    UuidCase{"hyphen_misplaced",   "0123abc-d89ab-4def-8123-456789abcdef",          false},
    UuidCase{"not_hex",            "0123abcd-89ab-4def-8123-456789abcdeg",          false},
    UuidCase{"one_brace",          "{0123abcd-89ab-4def-8123-456789abcdef)",        false},
    UuidCase{"urn_of_simple_form", "urn:uuid:0123abcd89ab4def8123456789abcdef",     false},
    UuidCase{"empty",              "",                                              false}),
    [](const testing::TestParamInfo<UuidCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::core
