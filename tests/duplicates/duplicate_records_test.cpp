/*
 * Checks how duplicate records are built, filtered and serialised, without running a scan. The
 * tests make members by hand with file_at, or from real files where allocated blocks or status
 * matter, pass them through build_duplicate_group, and compare the chosen original, the waste and
 * the order. Later tests feed groups to drop_protected_duplicates and to the JSON and registry
 * forms.
 */
#include "duplicates/duplicate_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"
#include "core/wire_path.h"
#include "duplicate_fixtures.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The path need not exist: the record is filled from the arguments alone, and device, inode and
// reclaimable keep their defaults.
DuplicateFile file_at(const std::string& path, std::optional<std::int64_t> modified, std::uint64_t size = 8192)
{
    return DuplicateFile{.path = path, .name = fs::path(path).filename().string(), .size = size, .modified = modified};
}

struct OriginalCase {
    const char* name;
    std::vector<std::optional<std::int64_t>> times;
    std::size_t original;             // index of the member that must be kept
    std::vector<std::size_t> others;  // the duplicates, in order
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const OriginalCase& c, std::ostream* os) { *os << c.name; }
class BuildDuplicateGroup : public ::testing::TestWithParam<OriginalCase> {};

TEST_P(BuildDuplicateGroup, KeepsTheOldestFirstOnTies)
{
    const OriginalCase& c = GetParam();
    std::vector<DuplicateFile> members;
    for (std::size_t i = 0; i < c.times.size(); ++i)
        members.push_back(file_at("/nowhere/m" + std::to_string(i), c.times[i]));
    const DuplicateGroup group = build_duplicate_group("h", 8192, members, true);
    EXPECT_EQ(group.original.path, members[c.original].path);
    ASSERT_EQ(group.duplicates.size(), c.others.size());
    for (std::size_t i = 0; i < c.others.size(); ++i)
        EXPECT_EQ(group.duplicates[i].path, members[c.others[i]].path);
}

// In the first case the times 300, 100, 100 tie at 100, so index 1 wins as the earlier of the two
// and the rest keep their input order, 0 then 2.
INSTANTIATE_TEST_SUITE_P(Times, BuildDuplicateGroup, ::testing::Values(
    OriginalCase{"first_of_two_oldest", {300, 100, 100}, 1, {0, 2}},
    OriginalCase{"no_time_known_keeps_first", {std::nullopt, std::nullopt}, 0, {1}},
    OriginalCase{"known_time_beats_unknown", {std::nullopt, 5}, 1, {0}}),
    [](const ::testing::TestParamInfo<OriginalCase>& info) { return info.param.name; });

TEST(DuplicateRecords, ReclaimableIsWhatTheFileReallyHolds)
{
    TempDir dir;
    const fs::path dense = dir.path() / "dense";
    const fs::path sparse = dir.path() / "sparse";
    testing_support::write_file_of_size(dense, 1 << 20);
    testing_support::write_file_of_size(sparse, 1 << 20, testing_support::Fill::Sparse);
    // The times 1, 2, 3 fix the order: dense is the original, then sparse, then a path with no
    // file behind it.
    const DuplicateGroup group = build_duplicate_group(
        "h", 1 << 20, {file_at(dense.string(), 1, 1 << 20), file_at(sparse.string(), 2, 1 << 20), file_at((dir.path() / "gone").string(), 3, 1 << 20)}, true);

    EXPECT_EQ(group.original.reclaimable, 1u << 20);
    ASSERT_EQ(group.duplicates.size(), 2u);
    EXPECT_LT(*group.duplicates[0].reclaimable, 1u << 20) << "a sparse copy frees only its allocated blocks";
    EXPECT_EQ(group.duplicates[1].reclaimable, 1u << 20) << "an unreadable member counts its size";
    // The original stays on disk, so its 1 MiB is left out of the waste.
    EXPECT_EQ(group.wasted_space, *group.duplicates[0].reclaimable + (1u << 20));
}

TEST(DuplicateRecords, WastedSpaceSaturates)
{
    // Two of these add up to more than 64 bits can hold; plain addition would wrap to the maximum
    // minus 3.
    const auto huge = std::numeric_limits<std::uint64_t>::max() - 1;
    std::vector<DuplicateFile> copies{file_at("/a", 1), file_at("/b", 1)};
    copies[0].reclaimable = huge;
    copies[1].reclaimable = huge;
    EXPECT_EQ(wasted_space_of(copies), std::numeric_limits<std::uint64_t>::max());
}

// Groups of plain files in a temporary folder (never protected) and protected members from a
// system folder; sizes set each group's waste.
TEST(DuplicateRecords, DropProtectedDuplicatesRebuildsFiltersAndSorts)
{
    TempDir dir;
    const auto at = [&dir](const std::string& name, std::uint64_t size) {
        testing_support::write_file_of_size(dir.path() / name, size);
        return fixtures::candidate_for(dir.path() / name);
    };
    auto protected_copy = file_at("/usr/lib/protected-copy", 0, 8192);

    std::vector<DuplicateGroup> groups;
    // Taking out the protected member leaves p1 alone, and one file is no duplicate, so the whole
    // group must go.
    groups.push_back(build_duplicate_group("pair_with_protected", 8192, {at("p1", 8192), protected_copy}, true));
    DuplicateFile old_protected = protected_copy;
    old_protected.modified = -5;  // the oldest: chosen as original until it is taken out
    groups.push_back(build_duplicate_group("triple", 8192, {at("t1", 8192), old_protected, at("t2", 8192)}, true));
    // One duplicate of 4095 bytes falls just short of the waste that is kept; the next group, at
    // 4096, just reaches it.
    groups.push_back(build_duplicate_group("small_waste", 4095, {at("s1", 4095), at("s2", 4095)}, true));
    groups.push_back(build_duplicate_group("exact_4096", 4096, {at("e1", 4096), at("e2", 4096)}, true));
    groups.push_back(build_duplicate_group("tie_4096", 4096, {at("f1", 4096), at("f2", 4096)}, true));
    groups.push_back(build_duplicate_group("largest", 16384, {at("l1", 16384), at("l2", 16384), at("l3", 16384)}, true));
    ASSERT_EQ(groups[1].original.path, protected_copy.path);

    const auto kept = drop_protected_duplicates(groups);
    std::vector<std::string> hashes;
    for (const auto& g : kept)
        hashes.push_back(g.hash);
    // Waste falls from 32768 (two spare copies of 16384) through 8192 to the two groups at 4096,
    // which keep their input order.
    EXPECT_EQ(hashes, (std::vector<std::string>{"largest", "triple", "exact_4096", "tie_4096"}));
    const DuplicateGroup& triple = kept[1];
    EXPECT_NE(triple.original.path, protected_copy.path);
    EXPECT_EQ(triple.duplicates.size(), 1u);
}

TEST(DuplicateRecords, JsonKeepsDeclaredOrderAndWritesNamesInTheirWireForm)
{
    DuplicateGroup group{.hash = "ab", .size = 5, .original = file_at("/x/a", std::nullopt, 5),
                         .duplicates = {file_at("/x/b", 7, 5)}, .wasted_space = 5, .verified = true};
    // Set on the duplicate only: an unset reclaimable is left out of the JSON, while an unset
    // modified is written as null.
    group.duplicates[0].reclaimable = 5;
    EXPECT_EQ(core::dump_compact(duplicate_groups_json({group})),
              R"([{"hash":"ab","size":5,"original":{"path":"/x/a","name":"a","size":5,"modified":null,"tracked_git_asset":false},)"
              R"("duplicates":[{"path":"/x/b","name":"b","size":5,"modified":7,"tracked_git_asset":false,"reclaimable":5}],)"
              R"("wasted_space":5,"verified":true}])");

    // A lone 0xff byte is never valid UTF-8, so the raw name cannot go into a JSON string as it
    // is.
    group.duplicates[0].path = "/x/b\xff";
    group.duplicates[0].name = "b\xff";
    const core::Json copy = duplicate_groups_json({group})[0]["duplicates"][0];
    EXPECT_EQ(copy["path"], core::wire_path("/x/b\xff"));
    EXPECT_EQ(copy["name"], core::wire_path("b\xff"));
    // The registry learns of the member by its exact bytes, as the removal will name it.
    EXPECT_EQ(registered_groups({group}).front().members[1].path, "/x/b\xff");
}

}  // namespace
}  // namespace brisklane::duplicates
