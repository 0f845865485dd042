/*
 * Checks the helpers that turn found junk into printed rows and into the lists a clean works from.
 * A shared category of twelve equal items feeds the listing test and the safe-item test, while the
 * path test builds its own items. Everything is in memory: the paths are plain values and no file
 * is touched.
 */
#include "cli/junk_listing.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;

junk::JunkCategory twelve_item_category()
{
    junk::JunkCategory category;
    category.label = "User Caches";
    for (int i = 0; i < 12; ++i) {
        junk::JunkItem item;
        item.path = "/c/" + std::to_string(i);
        item.size = 1024;
        // Item 3 alone is not safe by default, so it gets the "!" mark in the listing and is
        // dropped by collect_safe_items.
        item.safe_default = i != 3;
        category.items.push_back(item);
        category.total_size += item.size;
    }
    return category;
}

TEST(CategoryListing, CapsTheRowsAndCountsTheRest)
{
    std::ostringstream out;
    // With a limit of 10, rows /c/0 to /c/9 are printed and 12 - 10 leaves "2 more", while the
    // heading still totals all 12 KB.
    print_category_listing(out, {twelve_item_category()}, 10);
    const std::string text = out.str();
    EXPECT_TRUE(text.starts_with("\n  User Caches (12.0 KB)\n    ✓     1.0 KB  /c/0\n")) << text;
    EXPECT_NE(text.find("    !     1.0 KB  /c/3\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("    ✓     1.0 KB  /c/9\n    … and 2 more\n")) << text;
    EXPECT_EQ(text.find("/c/10"), std::string::npos);
}

// Rows show the item's path; cleaning removes its targets when it has any.
TEST(PathsToClean, TakesTargetsInPlaceOfThePath)
{
    junk::JunkItem plain;
    plain.path = "/a";
    junk::JunkItem with_targets;
    with_targets.path = "/b";
    with_targets.targets = {"/b/x", "/b/y"};
    junk::JunkItem not_utf8;
    not_utf8.path = "/caf\xE9";
    EXPECT_EQ(paths_to_clean({plain, with_targets, not_utf8}),
              (std::vector<std::string>{"/a", "/b/x", "/b/y", "/caf\xE9"}));
}

TEST(CollectSafeItems, KeepsCategoryAndItemOrderWhateverTheCategoryFlag)
{
    auto first = twelve_item_category();
    first.safe_default = false;
    junk::JunkCategory second;
    junk::JunkItem item;
    item.path = "/z";
    item.safe_default = true;
    second.items.push_back(item);
    const auto safe = collect_safe_items({first, second});
    ASSERT_EQ(safe.size(), 12u);
    // With /c/3 left out, index 3 holds /c/4.
    EXPECT_EQ(safe[3].path, fs::path("/c/4"));
    EXPECT_EQ(safe.back().path, fs::path("/z"));
    EXPECT_EQ(items_size(safe), 11u * 1024u);
}

}  // namespace
}  // namespace brisklane::cli
