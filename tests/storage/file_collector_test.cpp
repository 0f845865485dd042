/*
 * Builds small trees in temporary folders, runs the file collector over them and compares the
 * paths it returns, then checks the thread pool used for scans. The collector tests cover the
 * order and overlap of roots, the reasons a file is left out, cancelling, and folders that cannot
 * be read. The pool tests cover the number of workers, the disk priority inside and outside the
 * pool, and exceptions. Where the order within a root is not promised, results are compared as
 * sets, or as multisets where a duplicate must show.
 */
#include "storage/file_collector.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "storage/scan_pool.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <tbb/parallel_for.h>
#include <mutex>

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::Fill;
using testing_support::TempDir;
using testing_support::write_file_of_size;

std::vector<std::string> paths_of(const std::vector<CollectedFile>& files)
{
    std::vector<std::string> paths;
    for (const CollectedFile& f : files)
        paths.push_back(f.path);
    return paths;
}

// Throws instead of using ASSERT_TRUE, which needs a function returning void; GoogleTest reports
// the exception as a failure of the calling test and shows the collector's error text.
std::vector<CollectedFile> collect_or_fail(const CollectOptions& options)
{
    auto files = collect_files(options);
    if (!files)
        throw std::runtime_error(files.error());
    // Moves the list out of the result, which would otherwise be copied because only a part of the
    // local object is returned.
    return std::move(*files);
}

TEST(CollectFiles, RootsKeepTheirOrderAndMissingRootsGiveNothing)
{
    // The collector reads the user's list of protected folders, so a fake home keeps the list of
    // whoever runs the tests from changing the outcome.
    const testing_support::FakeHome home;
    const TempDir dir;
    // The largest file lies in the root named last, so a list sorted by falling size would put it
    // first and fail.
    write_file_of_size(dir.path() / "first" / "big", 100000);
    write_file_of_size(dir.path() / "second" / "a", 10);
    write_file_of_size(dir.path() / "second" / "sub" / "b", 10);

    const auto files = collect_or_fail({.roots = {dir.path() / "second", dir.path() / "missing", dir.path() / "first"}});
    const std::vector<std::string> paths = paths_of(files);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths.back(), (dir.path() / "first" / "big").string());
    // Only the order of the roots is fixed. The two files of "second" may come in either order, so
    // they are compared as a set.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end() - 1),
        (std::set<std::string>{(dir.path() / "second" / "a").string(), (dir.path() / "second" / "sub" / "b").string()}));
    for (const CollectedFile& f : files)
        EXPECT_EQ(f.git_state, GitState::NoRepository);
}

TEST(CollectFiles, EmptyRootListGivesEmptyList)
{
    const testing_support::FakeHome home;
    const auto files = collect_files({});
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(files->empty());
}

// A duplicate finder fed the same file twice would offer to delete the only copy.
TEST(CollectFiles, OverlappingRootsNeverYieldAFileTwice)
{
    const testing_support::FakeHome home;
    const TempDir dir;
    write_file_of_size(dir.path() / "photos" / "2024" / "a.jpg", 10);
    write_file_of_size(dir.path() / "photos" / "b.jpg", 10);
    fs::create_directory_symlink(dir.path() / "photos", dir.path() / "alias");

    const auto files = collect_or_fail({.roots = {dir.path() / "photos" / "2024", dir.path() / "photos",
                                            dir.path() / "photos" / ".", dir.path() / "alias" / "2024"}});
    const std::vector<std::string> paths = paths_of(files);
    // "a.jpg" can be reached through all four roots and "b.jpg" through two of them, yet each may
    // appear once. The count is checked before the set, since a set alone would hide a repeated
    // path.
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_EQ(distinct_roots({dir.path() / "photos" / "2024", dir.path() / "photos"}), std::vector<fs::path>{dir.path() / "photos"});
}

// A root the user named inside a folder the outer walk skips is still collected, once: the
// outer walk never sees its files.
TEST(CollectFiles, ANestedRootTheOuterWalkSkipsIsWalkedOnItsOwn)
{
    const testing_support::FakeHome home;
    const TempDir dir;
    write_file_of_size(dir.path() / "app" / "main.js", 10);
    write_file_of_size(dir.path() / "app" / "node_modules" / "dep" / "index.js", 10);
    write_file_of_size(dir.path() / "app" / "node_modules" / "dep" / "deeper" / "x.js", 10);
    const fs::path modules = dir.path() / "app" / "node_modules";

    // Both orders are tried, because whether a nested root is kept must not depend on the outer
    // root being named before it.
    for (const auto& roots : {std::vector<fs::path>{dir.path(), modules, modules / "dep"},
                              std::vector<fs::path>{modules / "dep", modules, dir.path()}}) {
        const auto files = collect_or_fail({.roots = roots, .skip_names = {"node_modules"}});
        const std::vector<std::string> paths = paths_of(files);
        // A multiset keeps repeated paths, so a file collected through both "node_modules" and
        // "dep" would make the comparison fail.
        EXPECT_EQ(std::multiset<std::string>(paths.begin(), paths.end()),
                  (std::multiset<std::string>{(dir.path() / "app" / "main.js").string(),
                                              (modules / "dep" / "index.js").string(),
                                              (modules / "dep" / "deeper" / "x.js").string()}));
    }
}

TEST(CollectFiles, LeavesOutSkipNamesSystemFilesAndRemoteContent)
{
    const testing_support::FakeHome home;
    const TempDir dir;
    write_file_of_size(dir.path() / "keep.txt", 10);
    write_file_of_size(dir.path() / "Node_Modules" / "dep.js", 10);
    write_file_of_size(dir.path() / "SKIPPED.log", 10);
    write_file_of_size(dir.path() / ".DS_Store", 10);
    write_file_of_size(dir.path() / "remote.bin", 1 << 20, Fill::Sparse);
    write_file_of_size(dir.path() / "proc" / "status", 10);
    // The target is relative to the link's own folder and does exist, so the link would add an
    // entry if it were followed or listed.
    fs::create_symlink("keep.txt", dir.path() / "link");
    const std::string remote = (dir.path() / "remote.bin").string();

    // Each file but "keep.txt" falls to a different rule. The skip names ignore case and apply to
    // folders and files alike, "proc" is dropped because the temporary folder plays the system
    // root, and "remote.bin" is dropped because the callback reports it. The callback holds its
    // own copy of the path.
    const auto files = collect_or_fail({.roots = {dir.path()}, .skip_names = {"node_modules", "skipped.LOG"},
        .system_root = dir.path().string(),
        .is_dataless = [remote](std::string_view path, const walker::Status&) { return path == remote; }});
    EXPECT_EQ(paths_of(files), std::vector<std::string>{(dir.path() / "keep.txt").string()});
}

// No service leaves placeholders without blocks on this platform: a fully sparse file is a
// local file like any other.
TEST(CollectFiles, CollectsAFullySparseFile)
{
    const testing_support::FakeHome home;
    const TempDir dir;
    write_file_of_size(dir.path() / "disk.img", 1 << 20, Fill::Sparse);
    const auto files = collect_or_fail({.roots = {dir.path()}});
    ASSERT_EQ(paths_of(files), std::vector<std::string>{(dir.path() / "disk.img").string()});
    // The size is the file's length, 1048576 bytes, and not the space it takes on disk.
    EXPECT_EQ(files[0].size, 1u << 20);
}

TEST(CollectFiles, RaisedFlagStopsTheCollectionWithoutError)
{
    const testing_support::FakeHome home;
    const TempDir dir;
    write_file_of_size(dir.path() / "a", 10);
    // The flag is raised before the collection starts, so an empty list is the expected result and
    // not a sign of failure.
    auto files = collect_files({.roots = {dir.path()}, .cancel = std::make_shared<std::atomic<bool>>(true)});
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(files->empty());
}

TEST(CollectFiles, SkipsTheUsersProtectedFolders)
{
    const testing_support::FakeHome home;
    write_file_of_size(home.path() / "Work" / "Private" / "f", 10);
    write_file_of_size(home.path() / "Work" / "open", 10);
    // Has to be written before the collection starts. The entry is in lower case while the folders
    // on disk are "Work/Private", so the protected list must be matched without regard to case.
    testing_support::write_text_file(home.app_data() / "protected_paths.json",
        R"({"paths":[")" + (home.path() / "work" / "private").string() + R"("]})");

    const auto files = collect_or_fail({.roots = {home.path() / "Work"}});
    EXPECT_EQ(paths_of(files), std::vector<std::string>{(home.path() / "Work" / "open").string()});
}

// What cannot be read is left out and the collection still succeeds: a root that cannot be
// opened gives nothing, a folder that cannot be opened hides its own files only. Run without
// root's rights, which would open both anyway.
TEST(CollectFilesFailures, UnreadableRootAndFolderLeaveOutOnlyTheirFiles)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "open" / "a", 10);
    write_file_of_size(dir.path() / "closed" / "b", 10);
    write_file_of_size(dir.path() / "mixed" / "keep", 10);
    write_file_of_size(dir.path() / "mixed" / "locked" / "c", 10);
    // Only a file's owner or root may change its mode, so the tree must change hands before the
    // code below calls chmod without root's rights.
    testing_support::give_to_unprivileged_user(dir.path());
    testing_support::run_as_unprivileged([&] {
        ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0), 0);
        ASSERT_EQ(::chmod((dir.path() / "mixed" / "locked").c_str(), 0), 0);
        auto files = collect_files({.roots = {dir.path() / "open", dir.path() / "closed", dir.path() / "mixed"}});
        ASSERT_TRUE(files) << files.error();
        // A plain list is enough here: each root gives at most one file, and the roots keep their
        // order.
        EXPECT_EQ(paths_of(*files),
            (std::vector<std::string>{(dir.path() / "open" / "a").string(), (dir.path() / "mixed" / "keep").string()}));
        ::chmod((dir.path() / "closed").c_str(), 0755);
        ::chmod((dir.path() / "mixed" / "locked").c_str(), 0755);
    });
}

struct WorkersCase {
    const char* name;
    // Zero or a negative number stands for a count the system could not give.
    long processors;
    ScanPoolShare share;
    int workers;
};
void PrintTo(const WorkersCase& c, std::ostream* os) { *os << c.name; }
class ScanPoolWorkers : public testing::TestWithParam<WorkersCase> {};

TEST_P(ScanPoolWorkers, LeaveAProcessorToOtherWorkOrKeepReadsInFlight)
{
    EXPECT_EQ(scan_pool_workers(GetParam().processors, GetParam().share), GetParam().workers);
}

constexpr auto kShared = ScanPoolShare::WithOtherWork;
constexpr auto kAlone = ScanPoolShare::ScanOnly;
// Next to other work the pool takes one worker less than there are processors but at least two: 8
// gives 7, and 1 gives 2. A pool that only scans takes four per processor, up to 64: 8 gives 32,
// and 96 would give 384 but is cut to 64. An unknown count behaves like four processors, hence 3
// and 16.
INSTANTIATE_TEST_SUITE_P(Table, ScanPoolWorkers, testing::Values(
    WorkersCase{"unknown", 0, kShared, 3},
    WorkersCase{"error", -1, kShared, 3},
    WorkersCase{"one", 1, kShared, 2},
    WorkersCase{"two", 2, kShared, 2},
    WorkersCase{"eight", 8, kShared, 7},
    WorkersCase{"scan_only_unknown", 0, kAlone, 16},
    WorkersCase{"scan_only_one", 1, kAlone, 4},
    WorkersCase{"scan_only_eight", 8, kAlone, 32},
    WorkersCase{"scan_only_many", 96, kAlone, 64}),
    [](const testing::TestParamInfo<WorkersCase>& info) { return info.param.name; });

TEST(ScanPool, ThreadsReadTheDiskAtLowPriorityOnlyInside)
{
    const int outside = current_io_priority();
    // The iterations run on several threads at once, and std::set does not allow concurrent
    // inserts.
    std::mutex mutex;
    std::set<int> inside;
    run_in_scan_pool([&] {
        // Many iterations give several threads a chance to take part. The set would hold a second
        // value if one of them ran at another priority.
        tbb::parallel_for(0, 64, [&](int) {
            const std::lock_guard lock(mutex);
            inside.insert(current_io_priority());
        });
    });
    // Linux packs the scheduling class above bit 13 and the level below it: class 2 is best effort
    // and 7 its lowest level, which makes 16391.
    constexpr int kLowestBestEffort = 2 << 13 | 7;
    EXPECT_EQ(inside, std::set<int>{kLowestBestEffort});
    EXPECT_EQ(current_io_priority(), outside) << "the caller's priority must come back when it leaves";
}

TEST(ScanPool, WorkThatThrowsReachesTheCaller)
{
    EXPECT_THROW(run_in_scan_pool([] { throw std::runtime_error("died"); }), std::runtime_error);
}

}  // namespace
}  // namespace brisklane::storage
