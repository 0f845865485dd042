/*
 * Checks how disk use is measured: allocated blocks, file lengths, and the bytes a removal would
 * really free. The list rules run on hand-built measurements; the other tests build trees in a
 * TempDir and compare results with lstat, known lengths or du. Files with several links run
 * through much of it: a walk records them by device and inode apart from its total, and their
 * bytes count once, when the measured items together hold all the links.
 */
#include "safety/sizes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include "core/byte_sum.h"
#include "platform/unique_fd.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::Fill;
using testing_support::TempDir;
using testing_support::write_file_of_size;

// Figures from measurements alone: the list rules need no disk.
struct ListItem {
    const char* path;
    // Bytes the walk counted outright. Files in links are not in it, so a total of 10 with a fully
    // seen 50-byte file gives 60.
    std::uint64_t total;
    std::vector<LinkedFile> links;
};
struct ReclaimCase {
    const char* name;
    std::vector<ListItem> items;
    std::vector<std::uint64_t> figures;
};
void PrintTo(const ReclaimCase& c, std::ostream* os) { *os << c.name; }
class MeasureReclaimableBytes : public testing::TestWithParam<ReclaimCase> {};

TEST_P(MeasureReclaimableBytes, DistributesFreedBytes)
{
    const ReclaimCase& c = GetParam();
    std::vector<DirMeasure> measures;
    for (const auto& item : c.items) {
        DirMeasure measure{item.total, {}};
        for (const auto& link : item.links)
            measure.links.emplace(FileId{link.device, link.inode}, link);
        measures.push_back(std::move(measure));
    }
    // Pointers into measures are taken in a second loop, once it has stopped growing: a push_back
    // that reallocates would leave earlier pointers dangling.
    std::vector<MeasuredItem> items;
    for (std::size_t i = 0; i < c.items.size(); ++i)
        items.push_back({c.items[i].path, &measures[i]});
    EXPECT_EQ(measure_reclaimable_bytes(items), c.figures);
}

// A file on device 1, inode 7, with two links, 50 bytes; `seen` links met by one walk.
LinkedFile two_links(std::uint64_t seen, std::uint64_t size = 50) { return {1, 7, seen, 2, size}; }

// A linked file is credited when the links seen across the items reach its link count: in
// links_in_two_items_go_to_first, 1 + 1 = 2, so /a gets 1 + 50 = 51 and /b stays at 2. In
// nested_item_adds_no_links, /a/x lies inside /a and its link adds nothing; 1 of 2 is seen, so the
// 50 bytes stay out. In sum_saturates, kMaxBytes - 5 + 100 stops at kMaxBytes instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Lists, MeasureReclaimableBytes, testing::Values(
    ReclaimCase{"folder_then_file_inside", {{"/a", 100, {}}, {"/a/f", 10, {}}}, {100, 0}},
    ReclaimCase{"file_then_its_folder", {{"/a/f", 10, {}}, {"/a", 100, {}}}, {0, 100}},
    ReclaimCase{"same_path_spelled_three_ways", {{"/a", 5, {}}, {"/a//", 5, {}}, {"/a/./", 5, {}}}, {5, 0, 0}},
    ReclaimCase{"dot_dot_is_not_resolved", {{"/a/b", 5, {}}, {"/a/c/../b", 7, {}}}, {5, 7}},
    ReclaimCase{"letter_case_counts", {{"/a", 1, {}}, {"/A", 2, {}}}, {1, 2}},
    ReclaimCase{"both_links_in_one_item", {{"/a", 10, {two_links(2)}}}, {60}},
    ReclaimCase{"one_link_outside", {{"/a", 10, {two_links(1)}}}, {10}},
    ReclaimCase{"links_in_two_items_go_to_first", {{"/a", 1, {two_links(1)}}, {"/b", 2, {two_links(1)}}}, {51, 2}},
    ReclaimCase{"nested_item_adds_no_links", {{"/a", 1, {two_links(1)}}, {"/a/x", 0, {two_links(1)}}}, {1, 0}},
    ReclaimCase{"sum_saturates", {{"/a", core::kMaxBytes - 5, {two_links(2, 100)}}}, {core::kMaxBytes}}),
    [](const testing::TestParamInfo<ReclaimCase>& info) { return info.param.name; });

// Reads the path's own blocks, as lstat does not follow a link; st_blocks counts units of 512
// bytes. A failed lstat throws, so a wrong path cannot pass as an expected size of 0.
std::uint64_t allocated_of(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat " + path.string());
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// A folder "a" with a file, a file with two links inside "a", and one linked from outside.
class LinkedTree : public testing::Test {
protected:
    // Both names of twice lie in a, while shared has one name in a and one in b. Removing a alone
    // therefore frees plain and twice but not shared; removing a and b together, or their parent,
    // frees all three.
    void SetUp() override
    {
        fs::create_directories(a() / "sub");
        fs::create_directories(b());
        write_file_of_size(a() / "plain", 10000);
        write_file_of_size(a() / "twice", 20000);
        fs::create_hard_link(a() / "twice", a() / "sub/twice-again");
        write_file_of_size(a() / "shared", 30000);
        fs::create_hard_link(a() / "shared", b() / "shared");
    }
    fs::path a() const { return dir_.path() / "a"; }
    fs::path b() const { return dir_.path() / "b"; }
    TempDir dir_;
};

TEST_F(LinkedTree, WalkRecordsLinkedFilesInsteadOfCountingThem)
{
    const DirMeasure measure = measure_dir(a());
    EXPECT_EQ(measure.total, allocated_of(a() / "plain"));
    // Three names in a belong to linked files, but two entries are expected: twice and
    // sub/twice-again share an inode.
    ASSERT_EQ(measure.links.size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat((a() / "twice").c_str(), &st), 0);
    const LinkedFile& twice = measure.links.at(FileId{st.st_dev, st.st_ino});
    EXPECT_EQ(twice.seen, 2u);
    EXPECT_EQ(twice.link_count, 2u);
    EXPECT_EQ(twice.size, allocated_of(a() / "twice"));
}

TEST_F(LinkedTree, LinkedFileCountsOnlyWhenAllLinksGo)
{
    EXPECT_EQ(path_reclaimable_size(a()), allocated_of(a() / "plain") + allocated_of(a() / "twice"));
    EXPECT_EQ(path_reclaimable_size(a() / "shared"), 0u);  // the other link keeps the data

    const DirMeasure in_a = measure_dir(a());
    const DirMeasure in_b = measure_dir(b());
    // Named paths keep the strings behind native() alive for the call below; a().native() would
    // refer into a temporary destroyed with the declaration.
    const fs::path at_a = a();
    const fs::path at_b = b();
    // b comes first, so it is credited with shared, whose other link is found in a; a gets plain
    // and twice.
    const std::vector<MeasuredItem> both{{at_b.native(), &in_b}, {at_a.native(), &in_a}};
    EXPECT_EQ(measure_reclaimable_bytes(both),
              (std::vector<std::uint64_t>{allocated_of(b() / "shared"), allocated_of(a() / "plain") + allocated_of(a() / "twice")}));
}

TEST_F(LinkedTree, SameFiguresWithAnyPoolSize)
{
    // The arena caps the threads that run the walk: 1 makes it sequential, 8 lets it run in
    // parallel. The sum must not depend on the order in which links are met.
    const auto measure_with = [this](int threads) {
        tbb::task_arena arena(threads);
        return arena.execute([this] { return path_reclaimable_size(dir_.path()); });
    };
    const std::uint64_t expected = allocated_of(a() / "plain") + allocated_of(a() / "twice") + allocated_of(a() / "shared");
    EXPECT_EQ(measure_with(1), expected);
    EXPECT_EQ(measure_with(8), expected);
}

TEST(Sizes, SymbolicLinksAreNeverFollowed)
{
    TempDir dir;
    write_file_of_size(dir.path() / "target/big", 1 << 20);
    fs::create_directories(dir.path() / "tree");
    fs::create_symlink(dir.path() / "target", dir.path() / "tree/to-dir");
    fs::create_symlink(dir.path() / "target/big", dir.path() / "tree/to-file");
    const fs::path top_link = dir.path() / "top-link";
    fs::create_symlink(dir.path() / "target", top_link);

    // One path holds links as entries, the other is itself a link. Following either would add the
    // 1 MiB of target/big.
    for (const auto& path : {dir.path() / "tree", top_link}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(measure_dir(path).total, 0u);
        EXPECT_EQ(apparent_size(path), 0u);
    }
    EXPECT_EQ(allocated_size(top_link), allocated_of(top_link));  // the link's own blocks
}

// Lowers the process's descriptor limit to `headroom` above what is open now, for one scope.
class DescriptorHeadroom {
public:
    explicit DescriptorHeadroom(rlim_t headroom)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        const auto open_now = static_cast<rlim_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
        rlimit lowered = saved_;
        // std::min keeps a limit that is already lower. Just the soft limit changes; with the hard
        // limit untouched, the destructor can raise it again without privileges.
        lowered.rlim_cur = std::min(saved_.rlim_cur, open_now + headroom);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorHeadroom() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorHeadroom(const DescriptorHeadroom&) = delete;
    DescriptorHeadroom& operator=(const DescriptorHeadroom&) = delete;

private:
    rlimit saved_{};
};

// Each level holds three small folders beside the way down, so most levels still wait for a
// sibling while the walk is deeper: far more waiting folders than descriptors allowed.
TEST(Sizes, DeepBranchingTreeIsMeasuredWholeWithFewDescriptors)
{
    TempDir dir;
    constexpr int kLevels = 150;
    fs::path level = dir.path() / "tree";
    for (int i = 0; i < kLevels; ++i) {
        // Names differ per level, so hash-ordered listings do not put the way down last everywhere.
        const std::string n = std::to_string(i);
        for (const char* leaf : {"a", "b", "c"})
            write_file_of_size(level / (leaf + n) / "f", 100);
        // The path stays short enough for path-based calls: 150 levels, /next0 to /next149, add
        // 1090 characters, under the 4096 of PATH_MAX.
        level /= "next" + n;
    }
    const std::uint64_t expected = kLevels * 3 * 100;

    // Lowered after the tree is built. Being declared after dir, it is destroyed first, which
    // restores the limit before dir's destructor runs.
    DescriptorHeadroom headroom(48);
    EXPECT_EQ(apparent_size(dir.path() / "tree"), expected);
}

TEST(Sizes, MissingPathMeasuresZero)
{
    TempDir dir;
    const fs::path missing = dir.path() / "missing";
    EXPECT_EQ(measure_dir(missing).total, 0u);
    EXPECT_EQ(path_reclaimable_size(missing), 0u);
    EXPECT_EQ(allocated_size(missing), 0u);
    EXPECT_EQ(apparent_size(missing), 0u);
}

TEST(Sizes, SparseFileAllocatesLessThanItsLength)
{
    TempDir dir;
    const fs::path sparse = dir.path() / "sparse";
    write_file_of_size(sparse, 8 << 20, Fill::Sparse);
    EXPECT_EQ(apparent_size(dir.path()), 8u << 20);
    EXPECT_LT(allocated_size(dir.path()), 8u << 20);
    // With no file of several links here, nothing is held back in links and the two figures agree.
    EXPECT_EQ(allocated_size(dir.path()), measure_dir(dir.path()).total);
}

TEST(Sizes, UnreadableFolderCountsZeroAndSiblingsStillCount)
{
    TempDir dir;
    write_file_of_size(dir.path() / "open/file", 4096);
    write_file_of_size(dir.path() / "closed/file", 4096);
    // Permission bits do not stop root, so the tree changes owner and the measuring runs as an
    // ordinary user, who as owner may chmod closed.
    testing_support::give_to_unprivileged_user(dir.path());
    const std::uint64_t open_bytes = allocated_of(dir.path() / "open/file");
    testing_support::run_as_unprivileged([&] {
        ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0), 0);
        // Sequential on purpose: the pool of the parent process does not survive the fork.
        tbb::task_arena arena(1);
        EXPECT_EQ(arena.execute([&] { return measure_dir(dir.path()).total; }), open_bytes);
        EXPECT_EQ(apparent_size(dir.path()), 4096u);
    });
}

std::uint64_t du_bytes(const fs::path& path)
{
    const std::string command = "/usr/bin/du -s -B1 -- '" + path.string() + "'";
    // With pclose as the deleter, the stream is closed and du waited for even when a throw leaves
    // the function.
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe)
        throw std::runtime_error("could not run du");
    unsigned long long bytes = 0;
    if (std::fscanf(pipe.get(), "%llu", &bytes) != 1)
        throw std::runtime_error("unexpected du output");
    return bytes;
}

// du counts a folder's own blocks and a link's, which a removal's figure leaves out.
std::uint64_t blocks_of_non_files(const fs::path& root)
{
    std::uint64_t total = allocated_of(root);
    // is_regular_file looks through a link, so a link to a file would pass as regular; the
    // is_symlink test adds its blocks all the same.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_regular_file() || entry.is_symlink())
            total += allocated_of(entry.path());
    return total;
}

TEST(Sizes, AgreesWithDuOnGeneratedTree)
{
    TempDir dir;
    const fs::path root = dir.path() / "tree";
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int folder = 0; folder < 12; ++folder) {
        const fs::path sub = root / fmt::format("d{}", folder) / "inner";
        for (int file = 0; file < 15; ++file)
            write_file_of_size(sub / fmt::format("f{}", file), static_cast<std::uint64_t>(folder * 7919 + file * 131));
        // Both names lie under root, so du and the walk each count the file once.
        fs::create_hard_link(sub / "f3", root / ("link" + std::to_string(folder)));
        fs::create_symlink(sub / "f4", sub / "symlink");
    }
    EXPECT_EQ(path_reclaimable_size(root), du_bytes(root) - blocks_of_non_files(root));
}

// Builds a chain of `depth` folders named "d" below `root`, with a file at the bottom, without
// ever naming the whole path (it is far longer than the system's path limit).
void make_chain(const fs::path& root, int depth)
{
    platform::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd.get(), "d", 0700), 0);
        fd = platform::UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
    }
    const platform::UniqueFd file(::openat(fd.get(), "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), "12345", 5), 5);
}

// Removes the chain from the bottom up, climbing with "..", so no path ever grows long.
void remove_chain(const fs::path& root, int depth)
{
    platform::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level)
        fd = platform::UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::unlinkat(fd.get(), "bottom", 0), 0);
    for (int level = 0; level < depth; ++level) {
        // unlinkat needs the parent's descriptor, so the step up comes before the removal; by then
        // the folder below is empty.
        fd = platform::UniqueFd(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_EQ(::unlinkat(fd.get(), "d", AT_REMOVEDIR), 0);
    }
}

TEST(Sizes, VeryDeepTreeIsWalkedWithoutCrashing)
{
    constexpr int kDepth = 10000;
    // Removing ten thousand folders from a disk mounted with online discard takes many seconds;
    // the memory-backed /dev/shm is used where it exists.
    const char* previous = std::getenv("TMPDIR");
    // Copied, since setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
    TempDir dir;
    // Put back as soon as dir exists, so the change does not reach later tests in this process.
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    make_chain(dir.path(), kDepth);
    EXPECT_EQ(apparent_size(dir.path()), 5u);
    EXPECT_GT(measure_dir(dir.path()).total, 0u);
    EXPECT_EQ(allocated_size(dir.path()), measure_dir(dir.path()).total);
    // The chain goes before dir's destructor runs, which then has no overlong path to deal with.
    remove_chain(dir.path(), kDepth);
}

}  // namespace
}  // namespace brisklane::safety
