/*
 * Checks how file names are reduced to words, how two word lists are scored, and how files with
 * similar names are grouped and recorded. The tests follow the path of the data: a name becomes
 * lower-case tokens, two token lists give a percentage, and group_by_name gathers files whose
 * percentage reaches a threshold. The last two tests write real files under a FakeHome, run the
 * whole scan and ask the duplicate registry what it holds. Both kinds of scan record there, so the
 * order of the calls matters.
 */
#include "duplicates/name_duplicates.h"

#include <gtest/gtest.h>

#include "core/wire_path.h"
#include "duplicate_fixtures.h"
#include "duplicates/duplicates.h"
#include "safety/duplicate_registry.h"
#include "support/fake_home.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Tokens = std::vector<std::string>;
using testing_support::FakeHome;

struct TokenCase {
    const char* name;
    const char* file_name;
    // Strings rather than C strings, because an expected token may contain a NUL, at which a C
    // string would end.
    Tokens tokens;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw struct.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }
class NameTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(NameTokens, ReducesANameToItsWords)
{
    // Vector equality also fixes the order of the tokens: words come out in the order they stand
    // in the name.
    EXPECT_EQ(name_tokens(GetParam().file_name), GetParam().tokens);
}

// The part after the last dot goes, then ASCII numbers and copy words, so a name made only of
// these gives an empty list. A byte outside UTF-8 appears as a NUL and two upper-case hexadecimal
// digits: \xE9 becomes "\0E9". Those literals need the s suffix, or the token would be cut at its
// NUL.
INSTANTIATE_TEST_SUITE_P(Names, NameTokens, ::testing::Values(
    TokenCase{"plain", "Report.pdf", {"report"}},
    TokenCase{"copy_word", "Report copy.pdf", {"report"}},
    TokenCase{"number_in_brackets", "report (2).pdf", {"report"}},
    TokenCase{"duplicate_and_number", "Report-duplicate 2.pdf", {"report"}},
    TokenCase{"camera_number", "IMG_0001.JPG", {"img"}},
    TokenCase{"date_only", "2024-03-01.txt", {}},
    TokenCase{"noise_only", "copy.txt", {}},
    TokenCase{"digits_without_extension", "12345", {}},
    TokenCase{"unicode_lower_case", "CAFÉ Notes (1).md", {"café", "notes"}},
    TokenCase{"last_dot_only", "archive.tar.gz", {"archive", "tar"}},
    TokenCase{"leading_dot_is_the_name", ".bashrc", {"bashrc"}},
    TokenCase{"trailing_dot", "notes.", {"notes"}},
    TokenCase{"other_script_digits_stay", "plan ٣.txt", {"plan", "٣"}},
    TokenCase{"copie_is_noise", "Rapport copie.doc", {"rapport"}},
    // A byte outside well-formed text is a letter of its word, as itself (its wire form).
    TokenCase{"latin1_letter_in_a_word", "caf\xE9 menu.txt", {"caf\0E9"s, "menu"}},
    TokenCase{"text_lowered_around_the_byte", "CAF\xC9S Menu.txt", {"caf\0C9s"s, "menu"}},
    TokenCase{"bytes_that_differ_stay_apart", "bad\xFF\xFE.bin", {"bad\0FF\0FE"s}},
    TokenCase{"a_byte_alone_is_a_word", "\xFF copy.txt", {"\0FF"s}},
    TokenCase{"truncated_sequence", "na\xC3ve.txt", {"na\0C3ve"s}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

TEST(NameSimilarity, DiceOfTokenLists)
{
    // Twice the shared tokens over the tokens of both lists, as a percentage: 2 * 2 / (3 + 2) =
    // 80.
    EXPECT_EQ(name_similarity({"quarterly", "report", "final"}, {"quarterly", "report"}), 80);
    EXPECT_EQ(name_similarity({"a", "b", "c"}, {"a", "d"}), 40);
    EXPECT_EQ(name_similarity({"a", "b"}, {"a"}), 67);
    EXPECT_EQ(name_similarity({"a", "b", "c", "d", "e", "f", "g", "h"}, {"a", "i", "j", "k", "l", "m", "n", "o"}), 13)
        << "12.5 rounds away from zero";
    // One "a" can pair only once, giving 2 * 1 / 3 = 67; counting both would give 133, past the
    // top of the scale.
    EXPECT_EQ(name_similarity({"a", "a"}, {"a"}), 67) << "each token matches once";
    // With no tokens on either side the division would be 0 / 0, so this result has to be a case
    // of its own.
    EXPECT_EQ(name_similarity({}, {}), 100);
    EXPECT_EQ(name_similarity({}, {"a"}), 0);
}

TEST(NameSimilarity, ThresholdDefaultsAndClamps)
{
    // The threshold is a percentage kept within 1 to 100, and 80 stands in when none is given. At
    // 0, names without a common word would reach it.
    EXPECT_EQ(effective_threshold(std::nullopt), 80);
    EXPECT_EQ(effective_threshold(0), 1);
    EXPECT_EQ(effective_threshold(250), 100);
    EXPECT_EQ(effective_threshold(55), 55);
}

// The path is built from the name, so files with different names also get different paths. The
// time stays empty unless a test depends on age.
DuplicateFile named(const std::string& name, std::uint64_t size, std::optional<std::int64_t> modified = std::nullopt)
{
    return DuplicateFile{.path = "/n/" + name, .name = name, .size = size, .modified = modified};
}

// Names are bytes: the folding of their text holds, and two names that differ in a byte outside
// well-formed text are two names.
struct AlikeCase {
    const char* name;
    const char* first;
    const char* second;
    bool grouped;
};
void PrintTo(const AlikeCase& c, std::ostream* os) { *os << c.name; }
class NamesAsBytes : public ::testing::TestWithParam<AlikeCase> {};

TEST_P(NamesAsBytes, GroupOnlyWhenTheirBytesAreAlike)
{
    const AlikeCase& c = GetParam();
    // At 80 the paired names must share nearly all their words. The grouped cases reduce to equal
    // token lists and score 100.
    const auto groups = group_by_name({named(c.first, 10), named(c.second, 20)}, 80);
    EXPECT_EQ(groups.size(), c.grouped ? 1u : 0u);
}

// The last three pairs differ inside their only word, so they share no token and score 0, however
// alike they look.
INSTANTIATE_TEST_SUITE_P(Bytes, NamesAsBytes, ::testing::Values(
    AlikeCase{"latin1_copy", "caf\xE9 menu.txt", "caf\xE9 menu copy.txt", true},
    AlikeCase{"text_case_folds_beside_the_byte", "CAF\xE9 Menu.txt", "caf\xE9 menu (1).txt", true},
    AlikeCase{"differ_only_in_invalid_bytes", "bad\xFF.bin", "bad\xFE.bin", false},
    AlikeCase{"invalid_byte_against_none", "report\xFF.pdf", "report.pdf", false},
    AlikeCase{"latin1_against_utf8_letter", "caf\xE9.txt", "caf\u00e9.txt", false}),
    [](const ::testing::TestParamInfo<AlikeCase>& info) { return info.param.name; });

// Puts the original first and the duplicates after it in group order, so one comparison checks
// both the choice and the order.
std::vector<std::string> names_of(const NameDuplicateGroup& g)
{
    std::vector<std::string> out{g.original.name};
    for (const auto& d : g.duplicates)
        out.push_back(d.name);
    return out;
}

// At 60, "alpha" reaches "alpha beta" (67) but not "alpha beta gamma" (50), so it cannot join
// their group and starts its own, which "alpha (1)" then joins.
TEST(GroupByName, AJoinerMustReachEveryMember)
{
    // "alpha (1)" reduces to the same single token as "alpha", so "alpha beta gamma" keeps it out
    // of the first group too.
    const auto groups = group_by_name({named("alpha beta.txt", 10), named("alpha beta gamma.txt", 10),
                                       named("alpha.txt", 10), named("alpha (1).txt", 10)},
                                      60);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(names_of(groups[0]), (std::vector<std::string>{"alpha beta.txt", "alpha beta gamma.txt"}));
    // The group's only pair shares two tokens out of three and two: 2 * 2 / 5 = 80.
    EXPECT_EQ(groups[0].similarity, 80);
    EXPECT_EQ(names_of(groups[1]), (std::vector<std::string>{"alpha.txt", "alpha (1).txt"}));
    EXPECT_EQ(groups[1].similarity, 100);
}

// Sizes 10, 10 and 5, the first two at times 200 and 100: the older 10-byte file is kept first;
// the protection step chooses the last of the largest, which is the other 10-byte file.
TEST(GroupByName, OriginalChoiceBeforeAndAfterProtection)
{
    auto groups = group_by_name({named("a.txt", 10, 200), named("a (1).txt", 10, 100), named("a copy.txt", 5)}, 80);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].original.name, "a (1).txt");
    // Wasted space is the size of the duplicates without the original: 10 + 5.
    EXPECT_EQ(groups[0].wasted_space, 15u);

    groups = drop_protected_name_duplicates(std::move(groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].original.name, "a.txt");
    // The total is unchanged because the two files that swapped places are the same size.
    EXPECT_EQ(groups[0].wasted_space, 15u);
}

TEST(ScanNameDuplicates, GroupsAndRecordsApartFromContentGroups)
{
    FakeHome home;
    const fs::path root = home.make_dir("names");
    testing_support::write_text_file(root / "report.pdf", "one");
    // The contents differ from report.pdf, so the content scan cannot pair these two; only the
    // name scan can have recorded them.
    testing_support::write_text_file(root / "report copy.pdf", "other bytes");
    testing_support::write_text_file(root / "unrelated.txt", "x");
    const auto content_a = fixtures::write_bytes(root / "photo.bin", fixtures::pattern_bytes(8192)).string();
    // Same bytes as photo.bin but no word in common, so this pair can come only from the content
    // scan.
    const auto content_b = fixtures::write_bytes(root / "sub" / "holiday.bin", fixtures::pattern_bytes(8192)).string();
    // The content scan has to run first: its groups must already be recorded for the last check to
    // show that the name scan kept them.
    ASSERT_TRUE(scan_duplicates(ScanDuplicatesRequest{.paths = {root.string()}}));

    const auto reply = scan_name_duplicates({root.string()}, std::nullopt, std::nullopt);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_EQ((*reply)[0]["similarity"], 100);
    EXPECT_FALSE((*reply)[0]["original"].contains("reclaimable"));
    const std::string report = (root / "report.pdf").string();
    const std::string report_copy = (root / "report copy.pdf").string();
    // The paths cover the whole group, so removing them would leave no copy, and a value comes
    // back.
    EXPECT_TRUE(safety::would_remove_last_copy(std::vector{report, report_copy}).has_value());
    EXPECT_TRUE(safety::would_remove_last_copy(std::vector{content_a, content_b}).has_value())
        << "the name scan leaves the content groups alone";
}

// Names that are not UTF-8 are compared as the bytes they are and listed in their wire form; the
// recorded group knows them by their exact bytes. Two names that differ only in such bytes are
// no pair.
TEST(ScanNameDuplicates, GroupsNamesThatAreNotUtf8ByTheirBytes)
{
    FakeHome home;
    const fs::path root = home.make_dir("names");
    const std::string menu = (root / "caf\xE9 menu.txt").string();
    const std::string menu_copy = (root / "caf\xE9 menu copy.txt").string();
    testing_support::write_text_file(menu, "the first");
    // Longer than the other file's text, 18 bytes against 9, which makes the copy the original of
    // the group.
    testing_support::write_text_file(menu_copy, "the second, longer");
    testing_support::write_text_file(root / "bad\xFF.bin", "one");
    testing_support::write_text_file(root / "bad\xFE.bin", "another");

    const auto reply = scan_name_duplicates({root.string()}, std::nullopt, std::nullopt);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 1u) << reply->dump();
    EXPECT_EQ((*reply)[0]["original"]["path"], core::wire_path(menu_copy)) << "the larger file is kept";
    ASSERT_EQ((*reply)[0]["duplicates"].size(), 1u);
    EXPECT_EQ((*reply)[0]["duplicates"][0]["name"], core::wire_path("caf\xE9 menu.txt"));
    // Asked with the raw paths, not the wire form used in the reply.
    EXPECT_TRUE(safety::would_remove_last_copy(std::vector{menu, menu_copy}).has_value());
}

}  // namespace
}  // namespace brisklane::duplicates
