/*
 * Exercises the helpers that build, filter and serialise junk records, using hand-built categories
 * and items instead of a scan. An item stands for the paths in its targets, or for its own path
 * when it has none, and the two filters tested here judge rows by those paths before bringing
 * total_size back in line with the rows left. Names that are not valid UTF-8 recur because a path
 * must keep its exact bytes, while JSON and display text need a converted form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "junk/junk.h"
#include "support/fake_home.h"

namespace brisklane::junk {
namespace {

using testing_support::FakeHome;

TEST(JunkJson, ItemWritesOptionalKeysOnlyWhenSet)
{
    // The first item leaves targets and running unset, so both keys must be absent from its JSON.
    // The second leaves safe_default unset, yet that key is still written, as false. Comparing the
    // whole dump also pins the order of the keys.
    const JunkCategory category{.id = JunkCategoryId::InstalledAppCaches,
                                .label = "App Caches",
                                .description = "d",
                                .total_size = 3,
                                .safe_default = true,
                                .items = {JunkItem{.path = "/h/a", .name = "a", .size = 1, .description = "x", .safe_default = true},
                                          JunkItem{.path = "/h/b", .name = "B", .size = 2, .description = "y",
                                                   .targets = {"/h/b"}, .running = true}}};
    EXPECT_EQ(junk_categories_json({category}).dump(),
              R"([{"id":"installed-app-caches","label":"App Caches","description":"d","total_size":3,"safe_default":true,)"
              R"("items":[{"path":"/h/a","name":"a","size":1,"description":"x","safe_default":true},)"
              R"({"path":"/h/b","name":"B","size":2,"description":"y","safe_default":false,"targets":["/h/b"],"running":true}]}])");
}

TEST(JunkJson, NamesThatAreNotUtf8TravelInTheWireFormBesideTheOthers)
{
    // The second item mixes both kinds of name: 0xE9 alone is not valid UTF-8, while 0xC3 0xA9 is
    // the valid encoding of the same letter and must pass through unchanged.
    const JunkCategory category{.items = {JunkItem{.path = "/h/ok", .name = "ok"},
                                          JunkItem{.path = "/h/bad\xFF\xFE", .name = "bad\xFF\xFE",
                                                   .targets = {"/h/caf\xE9", "/h/caf\xC3\xA9"}}}};
    const core::Json items = junk_categories_json({category})[0]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["path"], "/h/ok");
    // An invalid byte becomes a NUL and two upper-case hex digits, so 0xFF turns into NUL, F, F.
    // The length is passed because a plain C string would end at the first NUL: 6 characters of
    // "/h/bad" plus two groups of 3 make 12.
    EXPECT_EQ(items[1]["path"], std::string("/h/bad\0FF\0FE", 12));
    EXPECT_EQ(items[1]["name"], std::string("bad\0FF\0FE", 9));
    EXPECT_EQ(items[1]["targets"], core::Json::array({std::string("/h/caf\0E9", 9), "/h/caf\u00e9"}));
    EXPECT_NO_THROW((void)junk_categories_json({category}).dump());
}

TEST(JunkCategoryIds, TextsAndLabelsFollowTheDeclaredOrder)
{
    // The id texts and labels are looked up separately, and a label need not resemble its
    // enumerator: RustJunk reads "Build Artifacts".
    EXPECT_EQ(category_id_text(JunkCategoryId::UserCaches), "user-caches");
    EXPECT_EQ(category_id_text(JunkCategoryId::RustJunk), "rust-junk");
    EXPECT_EQ(category_label(JunkCategoryId::RustJunk), "Build Artifacts");
    EXPECT_EQ(category_label(JunkCategoryId::AppCaches), "Chat App Caches");
    EXPECT_EQ(category_id_text(JunkCategoryId::InstalledAppCaches), "installed-app-caches");
}

TEST(NewJunkCategory, TotalSaturatesInsteadOfWrapping)
{
    FakeHome home;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The sum is 4 above the largest 64-bit value, so plain unsigned addition would wrap round to
    // 3 and report a huge category as nearly empty. Both items must stay; only the total is
    // capped.
    const auto category = new_junk_category(JunkCategoryId::Trash, "Trash", "d", false,
                                            {JunkItem{.path = home.path() / "a", .size = max - 1},
                                             JunkItem{.path = home.path() / "b", .size = 5}});
    EXPECT_EQ(category.total_size, max);
    EXPECT_EQ(category.items.size(), 2u);
}

struct NameCase {
    const char* name;
    const char* path;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. It makes a failure show the case name.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class FileNameLossy : public testing::TestWithParam<NameCase> {};

TEST_P(FileNameLossy, NamesTheLastComponent)
{
    EXPECT_EQ(file_name_lossy(GetParam().path), GetParam().expected);
}

TEST(FileNameOf, KeepsTheBytesOfTheLastComponent)
{
    // Unlike the lossy form, these bytes must come back unaltered. A trailing "." is skipped,
    // while a path ending in ".." has no usable last name and comes back whole.
    EXPECT_EQ(file_name_of("/a/bad\xFF\xFE"), "bad\xFF\xFE");
    EXPECT_EQ(file_name_of("/a/."), "a");
    EXPECT_EQ(file_name_of("/x\xE9/.."), "/x\xE9/..");
}

// In the last case 0xFF is replaced by the three bytes of U+FFFD, which is why this form suits
// display but cannot be turned back into the path.
INSTANTIATE_TEST_SUITE_P(Paths, FileNameLossy, testing::Values(
    NameCase{"plain", "/Library/Caches/com.example", "com.example"},
    NameCase{"root", "/", "/"},
    NameCase{"empty", "", ""},
    NameCase{"dot_dot", "/a/..", "/a/.."},
    NameCase{"trailing_dot", "/a/.", "a"},
    NameCase{"trailing_slash", "/a/b/", "b"},
    NameCase{"invalid_utf8", "/a/x\xff", "x\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(RetainRemovableItems, DropsItemsWithAProtectedTargetAndSumsAgain)
{
    FakeHome home;
    const auto free_dir = home.make_dir("Projects/free");
    // Both rows share a harmless path, so only the second one's targets can rule it out. One
    // protected target drops the whole row, and the total goes from 30 to 10.
    JunkCategory category{.id = JunkCategoryId::InstalledAppCaches, .total_size = 30, .safe_default = true,
                          .items = {JunkItem{.path = free_dir, .size = 10},
                                    // The home folder itself is never removable, even as a target.
                                    JunkItem{.path = free_dir, .size = 20, .targets = {free_dir, home.path()}}}};
    JunkCategory empty{.id = JunkCategoryId::Trash, .total_size = 7,
                       .items = {JunkItem{.path = home.path(), .size = 7}}};
    const auto kept = retain_removable_items({category, empty});
    // A category that loses its last row stays in the list with a total of 0, so callers still see
    // both categories.
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_EQ(kept[0].items.size(), 1u);
    EXPECT_EQ(kept[0].total_size, 10u);
    EXPECT_TRUE(kept[0].safe_default);
    EXPECT_TRUE(kept[1].items.empty());
    EXPECT_EQ(kept[1].total_size, 0u);
}

// Two categories, each a list of (path, targets); the rows that survive, as "category:path".
struct CoverCase {
    const char* name;
    std::vector<std::vector<JunkItem>> categories;
    std::vector<std::string> kept;
};
void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }
class DropCoveredItems : public testing::TestWithParam<CoverCase> {};

TEST_P(DropCoveredItems, KeepsOuterAndFirstRows)
{
    // The total of 99 is a marker that does not match the items' sizes, so it shows whether a
    // category was summed again.
    std::vector<JunkCategory> categories;
    for (const auto& items : GetParam().categories)
        categories.push_back(JunkCategory{.total_size = 99, .items = items});
    const auto result = drop_covered_items(categories);
    std::vector<std::string> kept;
    for (std::size_t c = 0; c < result.size(); ++c) {
        for (const JunkItem& item : result[c].items)
            kept.push_back(std::to_string(c) + ":" + item.path.string());
        // A category that kept all its rows must still carry the 99, and one that lost a row must
        // carry the sum of what remains.
        EXPECT_EQ(result[c].total_size, result[c].items.size() == categories[c].items.size() ? 99 : total_item_size(result[c].items));
    }
    EXPECT_EQ(kept, GetParam().kept);
}

// Covering is decided by whole path components after normalising: "/h/./a.dmg/" equals "/h/a.dmg",
// but "/h/cache-old" is not inside "/h/cache". An outer row wins even when it comes later. A row
// with several targets goes only if all of them are covered, so "/h/s/y" keeps its row alive.
INSTANTIATE_TEST_SUITE_P(Rows, DropCoveredItems, testing::Values(
    CoverCase{"inner_row_of_a_later_category", {{{.path = "/h/go/cache", .size = 8}}, {{.path = "/h/go/cache/x.lock"}}}, {"0:/h/go/cache"}},
    CoverCase{"inner_row_listed_first", {{{.path = "/h/d/inner", .size = 1}}, {{.path = "/h/d", .size = 9}}}, {"1:/h/d"}},
    CoverCase{"equal_rows_keep_the_first", {{{.path = "/h/a.dmg"}}, {{.path = "/h/./a.dmg/"}}}, {"0:/h/a.dmg"}},
    CoverCase{"similar_name_is_not_inside", {{{.path = "/h/cache"}, {.path = "/h/cache-old"}}}, {"0:/h/cache", "0:/h/cache-old"}},
    CoverCase{"targets_partly_covered_stay", {{{.path = "/h/c"}}, {{.path = "/h/c/x", .targets = {"/h/c/x", "/h/s/y"}}}},
              {"0:/h/c", "1:/h/c/x"}},
    CoverCase{"targets_all_covered_go", {{{.path = "/h/c"}}, {{.path = "/h/c/x", .targets = {"/h/c/x", "/h/c/y"}}}}, {"0:/h/c"}}),
    [](const testing::TestParamInfo<CoverCase>& info) { return info.param.name; });

TEST(JunkItemTargetPaths, TargetsOrOwnPath)
{
    // An item without targets yields its own path; once targets are set, the item's path is not
    // added to them.
    EXPECT_EQ(junk_item_target_paths(JunkItem{.path = "/a"}), std::vector<std::string>{"/a"});
    EXPECT_EQ(junk_item_target_paths(JunkItem{.path = "/a", .targets = {"/b", "/c"}}), (std::vector<std::string>{"/b", "/c"}));
    // The clean takes these texts as the paths: a lossy text would name another file, or none.
    EXPECT_EQ(junk_item_target_paths(JunkItem{.path = "/caf\xE9"}), std::vector<std::string>{"/caf\xE9"});
}

}  // namespace
}  // namespace brisklane::junk
