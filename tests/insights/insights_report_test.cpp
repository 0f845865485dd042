/*
 * Checks how aggregate_insights turns the findings of separate scans into one report, and how
 * storage_insights_json writes it out. The small builders make duplicate groups, junk categories
 * and file rows by hand, and the tests pass them in that order: groups, junk, large rows, stale
 * rows. The paths mostly lie under a FakeHome, made first in each test, because rows in protected
 * locations are dropped. Two themes recur: lists are cut to a cap while counts and sums cover the
 * whole input, and the reclaimable total takes in just what needs no review.
 */
#include "insights/insights_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wire_path.h"
#include "support/fake_home.h"

namespace brisklane::insights {
namespace {

using duplicates::DuplicateFile;
using duplicates::DuplicateGroup;
using junk::JunkCategory;
using junk::JunkCategoryId;
using junk::JunkItem;
using testing_support::FakeHome;

DuplicateFile member(const std::string& path, std::uint64_t size)
{
    // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the name is the
    // whole path.
    return DuplicateFile{.path = path, .name = path.substr(path.rfind('/') + 1), .size = size, .reclaimable = size};
}

// A group of `copies` + 1 files of `size` bytes under `folder`; wasted_space as a built group has it.
DuplicateGroup group_of(const std::string& folder, std::uint64_t size, std::size_t copies, bool verified = true)
{
    // The folder doubles as the hash, so groups built under different folders never share one. The
    // original is kept apart from `duplicates` and adds nothing to the wasted space.
    DuplicateGroup group{.hash = folder, .size = size, .original = member(folder + "/keep.bin", size), .verified = verified};
    for (std::size_t i = 0; i < copies; ++i)
        group.duplicates.push_back(member(folder + "/copy" + std::to_string(i) + ".bin", size));
    // Only the copies count: 80000 bytes with two copies waste 160000, though three files exist.
    group.wasted_space = size * copies;
    return group;
}

// Passing false for `safe_default` makes an item that needs review, which the report must leave
// out of its safe sums.
JunkItem item(const std::string& path, std::uint64_t size, bool safe_default = true)
{
    return JunkItem{.path = path, .name = path.substr(path.rfind('/') + 1), .size = size, .safe_default = safe_default};
}

JunkCategory category(JunkCategoryId id, std::vector<JunkItem> items)
{
    JunkCategory out{.id = id, .label = std::string(junk::category_label(id)), .items = std::move(items)};
    // The total is taken from `out.items` because `items` was moved from in the line before and
    // can no longer be relied on.
    out.total_size = junk::total_item_size(out.items);
    return out;
}

storage::LargeFile row(const std::string& path, std::uint64_t size, std::uint64_t age_days)
{
    // `modified` is the same for each row and does not agree with `age_days`; the tiers the tests
    // expect follow from `age_days`.
    return storage::LargeFile{.path = path, .name = path.substr(path.rfind('/') + 1), .size = size, .modified = 1000, .age_days = age_days};
}

TEST(InsightsReport, EmptyFindingsGiveZeroSummariesWithTheirSafetyWords)
{
    FakeHome home;
    const StorageInsights report = aggregate_insights({}, {}, {}, {});
    const core::Json json = storage_insights_json(report);
    // Builds the text of an empty summary, so that the expected reply below differs from one
    // summary to the next just in its safety word.
    const auto zero = [](const char* safety) {
        return core::Json{{"count", 0}, {"total_size", 0}, {"safety", safety}}.dump();
    };
    // Comparing the dumped text, not the values, also pins the order of the keys and shows that
    // empty lists are written as [] and not left out.
    EXPECT_EQ(json.dump(),
              "{\"duplicates\":" + zero("safe") + ",\"duplicate_groups\":[],\"sampled_duplicates\":" + zero("review") +
                  ",\"duplicate_unread_files\":0,\"stale\":{\"over_3_months\":" + zero("review") +
                  ",\"over_6_months\":" + zero("review") + ",\"over_1_year\":" + zero("review") +
                  ",\"items\":[]},\"caches\":" + zero("safe") + ",\"logs\":" + zero("safe") +
                  ",\"junk_items\":[],\"app_caches\":" + zero("safe") + ",\"large_files\":" + zero("review") +
                  ",\"large_file_items\":[],\"total_safe_reclaimable\":0}");
}

TEST(InsightsReport, CountsEveryGroupButListsTheTwoHundredLargest)
{
    FakeHome home;
    std::vector<DuplicateGroup> groups;
    std::uint64_t all_wasted = 0;
    for (std::size_t i = 0; i < 250; ++i) {
        // Each group is 4096 bytes larger than the one before, so the order by size has no ties.
        // They are added smallest first, so keeping the first 200 as given would fail.
        groups.push_back(group_of((home.path() / "Documents" / std::to_string(i)).string(), 8192 + 4096 * i, 1));
        all_wasted += groups.back().wasted_space;
    }
    const StorageInsights report = aggregate_insights(groups, {}, {}, {});
    EXPECT_EQ(report.duplicates.count, 250U);
    EXPECT_EQ(report.duplicates.total_size, all_wasted);
    ASSERT_EQ(report.duplicate_groups.size(), 200U);
    EXPECT_EQ(report.duplicate_groups.front().wasted_space, 8192 + 4096 * 249);
    // The kept groups are i = 249 down to i = 50, which is 200 of them; the last one wastes 8192 +
    // 204800 = 212992 bytes.
    EXPECT_EQ(report.duplicate_groups.back().wasted_space, 8192 + 4096 * 50);  // the 50 smallest are cut
    // The total includes the 50 groups that were cut from the list.
    EXPECT_EQ(report.total_safe_reclaimable, all_wasted);
}

struct TierCase {
    const char* name;
    std::uint64_t age_days;
    const char* tier;
};
// GoogleTest finds this overload by the argument's type and shows the case name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const TierCase& c, std::ostream* os) { *os << c.name; }
class StaleTier : public testing::TestWithParam<TierCase> {};

TEST_P(StaleTier, CountsAFileInItsOwnTierOnly)
{
    FakeHome home;
    const TierCase& c = GetParam();
    // The row goes in as the fourth argument, the stale files; the same row given third would be a
    // large file.
    const StorageInsights report = aggregate_insights({}, {}, {}, {row((home.path() / "Documents/old.bin").string(), 5000, c.age_days)});
    ASSERT_EQ(report.stale.items.size(), 1U);
    EXPECT_EQ(report.stale.items[0].tier, c.tier);
    const std::string tier = c.tier;
    EXPECT_EQ(report.stale.over_3_months.count, tier == "3mo" ? 1U : 0U);
    EXPECT_EQ(report.stale.over_6_months.count, tier == "6mo" ? 1U : 0U);
    // This tier is checked by its size, the other two by their count; the one row of 5000 bytes
    // must show up in exactly one of the three.
    EXPECT_EQ(report.stale.over_1_year.total_size, tier == "1yr" ? 5000U : 0U);
    EXPECT_EQ(report.total_safe_reclaimable, 0U) << "stale files need review";
}

// The cases sit on both sides of each limit: day 180 still belongs to "3mo" and 181 starts "6mo",
// day 365 still belongs to "6mo" and 366 starts "1yr".
INSTANTIATE_TEST_SUITE_P(Boundaries, StaleTier, testing::Values(
    TierCase{"days_90", 90, "3mo"},
    TierCase{"days_180", 180, "3mo"},
    TierCase{"days_181", 181, "6mo"},
    TierCase{"days_365", 365, "6mo"},
    TierCase{"days_366", 366, "1yr"}),
    [](const testing::TestParamInfo<TierCase>& info) { return info.param.name; });

TEST(InsightsReport, SumsSafeJunkAndLeavesOutAppCachesThatNeedReview)
{
    FakeHome home;
    const auto at = [&home](const char* relative) { return (home.path() / relative).string(); };
    // Sizes are chosen so that a wrongly included item is easy to spot: the 9000 of app.two, which
    // needs review, and the 5000 in the Trash must not appear in any sum below.
    const std::vector<JunkCategory> categories = {
        category(JunkCategoryId::UserCaches, {item(at("Library/Caches/a"), 100), item(at("Library/Caches/b"), 300)}),
        category(JunkCategoryId::UserLogs, {item(at("Library/Logs/x.log"), 50)}),
        category(JunkCategoryId::DownloadJunk, {item(at("Downloads/setup.dmg"), 200)}),
        category(JunkCategoryId::InstalledAppCaches,
                 {item(at("Library/Containers/app.one/Data/Library/Caches"), 70),
                  item(at("Library/Containers/app.two/Data/Library/Caches"), 9000, false)}),
        category(JunkCategoryId::Trash, {item(at(".Trash/gone"), 5000)}),
    };
    const StorageInsights report = aggregate_insights({}, categories, {}, {});
    EXPECT_EQ(report.caches.count, 2U);
    EXPECT_EQ(report.caches.total_size, 400U);
    EXPECT_EQ(report.logs.total_size, 50U);
    // The item with `safe_default` false is missing from the count as well as from the size.
    EXPECT_EQ(report.app_caches.count, 1U);
    EXPECT_EQ(report.app_caches.total_size, 70U);
    std::vector<std::uint64_t> sizes;
    for (const auto& listed : report.junk_items)
        sizes.push_back(listed.size);
    // The four rows come from three categories and are sorted together, not category by category.
    // The application cache of 70 has its own summary and is not listed here.
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{300, 200, 100, 50})) << "caches, logs and installers, largest first";
    // 400 + 50 + 200 + 70 = 720: installers have no summary of their own in this test but do count
    // in the total.
    EXPECT_EQ(report.total_safe_reclaimable, 400U + 50U + 200U + 70U);
}

TEST(InsightsReport, CountsAPathThatIsAnInstallerAndADuplicateOnce)
{
    FakeHome home;
    const std::string installer = (home.path() / "Downloads/setup.dmg").string();
    DuplicateGroup group = group_of((home.path() / "Documents").string(), 100000, 1);
    // Replacing the original leaves the one copy in Documents and the wasted 100000 bytes as they
    // were. The installer is now both the file the group keeps and a junk item.
    group.original = member(installer, 100000);  // the older copy lies in Downloads
    const std::vector<JunkCategory> categories = {
        category(JunkCategoryId::DownloadJunk, {item(installer, 100000)}),
        category(JunkCategoryId::UserCaches, {item((home.path() / "Library/Caches/c").string(), 7)}),
    };
    const StorageInsights report = aggregate_insights({group}, categories, {}, {});
    EXPECT_EQ(report.duplicates.total_size, 100000U);
    // Cleaning the installer frees it; the copy in Documents is then the one that must stay.
    EXPECT_EQ(report.total_safe_reclaimable, 100000U + 7U);
}

// Each count goes with its own size: the verified groups with the bytes claimed as safe, the
// groups matched by samples apart, with theirs.
TEST(InsightsReport, GroupsComparedBySamplesAreListedAndCountedApart)
{
    FakeHome home;
    // The unverified group is the larger one, so it leads the list below, which shows that the
    // order goes by size and not by whether a group is verified.
    const std::vector<DuplicateGroup> groups = {
        group_of((home.path() / "Movies/a").string(), 70000000, 1, false),
        group_of((home.path() / "Documents/b").string(), 80000, 2, true),
    };
    const StorageInsights report = aggregate_insights(groups, {}, {}, {});
    ASSERT_EQ(report.duplicate_groups.size(), 2U);
    EXPECT_FALSE(report.duplicate_groups[0].verified);
    EXPECT_EQ(report.duplicates.count, 1U);
    // Two copies of 80000 bytes; the 70000000 of the sampled group must not slip in here.
    EXPECT_EQ(report.duplicates.total_size, 160000U);
    EXPECT_EQ(report.sampled_duplicates.count, 1U);
    EXPECT_EQ(report.sampled_duplicates.total_size, 70000000U);
    EXPECT_EQ(report.sampled_duplicates.safety, "review");
    // Bytes matched by samples alone are never promised as safe, so the total equals that of the
    // verified group.
    EXPECT_EQ(report.total_safe_reclaimable, 160000U);
}

// The lists are capped, the summaries are not: one more row than the cap on each list.
TEST(InsightsReport, ListsTheTwoHundredLargestLargeAndStaleFilesAndCountsThemAll)
{
    FakeHome home;
    // Fifty rows past the cap, so that the cut shows at the end of both lists.
    constexpr std::size_t kRows = kReportListCap + 50;
    std::vector<storage::LargeFile> large;
    std::vector<storage::LargeFile> stale;
    for (std::size_t i = 0; i < kRows; ++i) {
        const std::string name = std::to_string(i) + ".bin";
        // Large rows go in largest first and stale rows smallest first. A cut that simply kept the
        // first rows would pass for the large files but fail for the stale ones.
        large.push_back(row((home.path() / "Movies" / name).string(), 60000000 + kRows - i, 10));
        stale.push_back(row((home.path() / "Documents" / name).string(), 2000000 + i, 400));
    }
    const StorageInsights report = aggregate_insights({}, {}, large, stale);
    EXPECT_EQ(report.large_files.count, kRows);
    ASSERT_EQ(report.large_file_items.size(), kReportListCap);
    // The last row kept is i = cap - 1; as kRows is the cap plus 50, its size is 60000051.
    EXPECT_EQ(report.large_file_items.back().size, 60000000 + kRows - (kReportListCap - 1));
    EXPECT_EQ(report.stale.over_1_year.count, kRows);
    ASSERT_EQ(report.stale.items.size(), kReportListCap);
    EXPECT_EQ(report.stale.items.front().size, 2000000 + kRows - 1) << "the largest stale files are kept";
    // With the 50 smallest gone, the last row kept is i = 50, of 2000050 bytes.
    EXPECT_EQ(report.stale.items.back().size, 2000000 + kRows - kReportListCap);
}

TEST(InsightsReport, RowsInProtectedLocationsAreNeitherListedNorCounted)
{
    FakeHome home;
    const std::string kept = (home.path() / "Movies/film.mov").string();
    // Each list pairs one system path with one path under the home folder, so both the large and
    // the stale side are filtered. The protected large row is also the bigger one and would come
    // first if it got through.
    const StorageInsights report = aggregate_insights(
        {}, {}, {row("/usr/bin/huge", 90000000, 10), row(kept, 60000000, 10)},
        {row("/etc/old.conf", 2000000, 400), row((home.path() / "Documents/old.pdf").string(), 3000000, 400)});
    ASSERT_EQ(report.large_file_items.size(), 1U);
    EXPECT_EQ(report.large_file_items[0].path, kept);
    EXPECT_EQ(report.large_files.count, 1U);
    EXPECT_EQ(report.large_files.total_size, 60000000U);
    EXPECT_EQ(report.stale.over_1_year.count, 1U);
    EXPECT_EQ(report.stale.over_1_year.total_size, 3000000U);
}

// A name that is not UTF-8 is an ordinary Linux name: the reply still comes and lists large and
// stale rows, duplicate copies and junk items in their wire form, removable like any other, and
// counts each of them in what a safe clean frees.
TEST(InsightsReport, APathThatIsNotUtf8IsListedAndCounted)
{
    FakeHome home;
    const auto at = [&home](const std::string& relative) { return (home.path() / relative).string(); };
    DuplicateGroup group = group_of(at("Documents/g"), 80000, 2);
    // A hex escape in a C++ string takes in as many hex digits as follow it, so each one in this
    // test is followed by a character that is not a hex digit, or by the end of the string.
    group.duplicates[1] = member(at("Documents/g/bad\xff.bin"), 80000);
    JunkItem cache_file = item(at("Library/Caches/caf\xe9.bin"), 100);
    JunkItem cache_folder = item(at("Library/Caches/bad\xff"), 200);
    // Gives the folder a target of its own with a second bad byte, so the reply must convert the
    // targets as well as the path.
    cache_folder.targets = {at("Library/Caches/bad\xff/data\xfe")};
    const std::vector<JunkCategory> categories = {
        category(JunkCategoryId::UserCaches, {cache_file, cache_folder, item(at("Library/Caches/ok"), 300)}),
        category(JunkCategoryId::InstalledAppCaches, {item(at("Library/Caches/com.caf\xe9"), 50)})};
    const StorageInsights report = aggregate_insights({group}, categories, {row(at("Movies/bad\xff.mov"), 60000000, 1)},
                                                      {row(at("Documents/old\xff.txt"), 2000000, 400)});
    const core::Json json = storage_insights_json(report);
    // A raw byte that is not valid UTF-8 in any string of the reply would make the dump throw, and
    // the whole report would be lost for one file name.
    EXPECT_NO_THROW((void)json.dump());

    const core::Json& large = json["large_file_items"][0];
    EXPECT_EQ(large["path"], core::wire_path(at("Movies/bad\xff.mov")));
    // The name is the wire form of the bare file name, not a piece cut from the converted path.
    EXPECT_EQ(large["name"], core::wire_path("bad\xff.mov"));
    EXPECT_EQ(large["removable"], true);
    EXPECT_EQ(json["stale"]["items"][0]["path"], core::wire_path(at("Documents/old\xff.txt")));
    EXPECT_EQ(json["stale"]["items"][0]["removable"], true);
    EXPECT_EQ(json["large_files"]["count"], 1);

    const core::Json& groups = json["duplicate_groups"];
    ASSERT_EQ(groups.size(), 1U);
    ASSERT_EQ(groups[0]["duplicates"].size(), 2U) << "the copy stays in its group";
    EXPECT_EQ(groups[0]["duplicates"][1]["path"], core::wire_path(at("Documents/g/bad\xff.bin")));
    EXPECT_EQ(json["duplicates"]["total_size"], 160000);

    // Largest first; what "Clean safe junk" sends back (targets, else the path) names the bytes.
    const core::Json& junk_items = json["junk_items"];
    // Three, not four: the item of the installed-application caches has a summary and counts in
    // the total, but is not among the junk rows.
    ASSERT_EQ(junk_items.size(), 3U) << junk_items.dump();
    // A path of plain valid text is its own wire form, so no conversion is expected here.
    EXPECT_EQ(junk_items[0]["path"], at("Library/Caches/ok"));
    EXPECT_EQ(junk_items[1]["path"], core::wire_path(at("Library/Caches/bad\xff")));
    EXPECT_EQ(junk_items[1]["targets"], core::Json::array({core::wire_path(at("Library/Caches/bad\xff/data\xfe"))}));
    EXPECT_EQ(junk_items[2]["path"], core::wire_path(at("Library/Caches/caf\xe9.bin")));
    EXPECT_EQ(junk_items[2]["name"], core::wire_path("caf\xe9.bin"));
    // Adds up to 160650: the three user caches, the application cache of 50 and two copies of
    // 80000. The large and the stale row add nothing.
    EXPECT_EQ(json["total_safe_reclaimable"], 100 + 200 + 300 + 50 + 160000);
}

}  // namespace
}  // namespace brisklane::insights
