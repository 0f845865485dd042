/*
 * Builds folder trees on disk, scans them with scan_tree and checks the sizes, the listed children
 * and the totals kept on the tree. Options start from full_options, which sets just the root, and
 * a test then adds the settings it is about; scan_or_fail unwraps the result and child_named walks
 * down one level at a time. Two measures run through the checks: size is the length of the files,
 * allocation_size the blocks they hold on disk, and they part ways for sparse and hard-linked
 * files. Node references are taken from a tree held in a local variable, which keeps it alive
 * while they are read.
 */
#include "storage/scanner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "storage/scan_registry.h"
#include "support/deep_chain.h"
#include "support/descriptor_limit.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::Fill;
using testing_support::TempDir;
using testing_support::write_file_of_size;

constexpr std::uint64_t MiB = 1024 * 1024;

// Throws instead of using ASSERT_TRUE, because gtest's ASSERT macros return without a value and do
// not compile in a function that returns a tree. The uncaught exception fails the running test and
// carries the scan's own message.
ScanTree scan_or_fail(const ScanOptions& options)
{
    auto tree = scan_tree(options);
    if (!tree)
        throw std::runtime_error(tree.error());
    // The tree is a part of the result object, not a local variable of its own, so it would be
    // copied without the explicit move.
    return std::move(*tree);
}

ScanOptions full_options(const fs::path& root)
{
    ScanOptions options;
    options.root = root.string();
    return options;
}

// Searches direct children only and compares names byte by byte. The pointer reaches into the
// parent's child list, so it must not outlive the tree. Null means the child is not listed;
// callers that dereference the result at once take the listing as given.
const ScanNode* child_named(const ScanNode& node, std::string_view name)
{
    for (const ScanNode& c : node.child_span())
        if (c.name_bytes() == name)
            return &c;
    return nullptr;
}

TEST(ScanTree, MissingRootNamesThePathAndTheCause)
{
    const TempDir dir;
    const fs::path missing = dir.path() / "missing";
    auto tree = scan_tree(full_options(missing));
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), "Cannot access '" + missing.string() + "': No such file or directory (os error 2)");
}

TEST(ScanTree, HardLinksCountTheirBlocksOnce)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "a" / "one", 2 * MiB);
    fs::create_directories(dir.path() / "b");
    fs::create_hard_link(dir.path() / "a" / "one", dir.path() / "b" / "two");

    const ScanTree tree = scan_or_fail(full_options(dir.path()));
    const ScanNode& a = *child_named(tree.root(), "a");
    const ScanNode& b = *child_named(tree.root(), "b");
    EXPECT_EQ(a.size, 2 * MiB);
    EXPECT_EQ(b.size, 2 * MiB) << "every link shows the file's length";
    // Which of the two links is met first is not fixed, so the test checks the sum and that one
    // side is zero, rather than naming the folder that gets the blocks.
    EXPECT_EQ(a.allocation_size + b.allocation_size, tree.root().allocation_size);
    EXPECT_GE(tree.root().allocation_size, 2 * MiB);
    EXPECT_TRUE(a.allocation_size == 0 || b.allocation_size == 0) << "the second link must count no blocks";
}

// A file whose length has no allocated block is, on this platform, a local sparse file (a
// pre-allocated download, a disk image): no cloud service leaves such placeholders here.
TEST(ScanTree, AFullySparseFileIsListedAndCountedInItsFolder)
{
    const TempDir dir;
    // The file has a length but no data, so its 5 MiB take no blocks. With local.bin beside it the
    // folder's size is 5,242,880 + 4,096 = 5,246,976 bytes.
    write_file_of_size(dir.path() / "inner" / "disk.img", 5 * MiB, Fill::Sparse);
    write_file_of_size(dir.path() / "inner" / "local.bin", 4096);

    const ScanTree tree = scan_or_fail(full_options(dir.path()));
    const ScanNode& inner = *child_named(tree.root(), "inner");
    const ScanNode* sparse = child_named(inner, "disk.img");
    ASSERT_NE(sparse, nullptr);
    EXPECT_EQ(sparse->size, 5 * MiB);
    EXPECT_EQ(sparse->allocation_size, 0u);
    EXPECT_EQ(inner.size, 5 * MiB + 4096);
    EXPECT_EQ(tree.cloud_skipped_files, 0u);
}

// What the online-only test marks is not listed and is totalled on the root only.
TEST(ScanTree, OnlineOnlyFilesAreTotalledOnTheRootOnly)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "inner" / "remote.bin", 5 * MiB, Fill::Sparse);
    write_file_of_size(dir.path() / "inner" / "disk.img", 3 * MiB, Fill::Sparse);
    write_file_of_size(dir.path() / "inner" / "local.bin", 4096);
    ScanOptions options = full_options(dir.path());
    const std::string remote = (dir.path() / "inner" / "remote.bin").string();
    // Matches one full path, so of two equally sparse files remote.bin alone counts as
    // online-only. This shows that the predicate decides, not the missing blocks. The path is
    // captured by value so that the predicate does not depend on a local variable.
    options.is_dataless = [remote](std::string_view path, const walker::Status&) { return path == remote; };

    const ScanTree tree = scan_or_fail(options);
    const ScanNode& inner = *child_named(tree.root(), "inner");
    EXPECT_EQ(inner.child_count, 2u);
    EXPECT_EQ(child_named(inner, "remote.bin"), nullptr);
    EXPECT_EQ(inner.size, 3 * MiB + 4096) << "the remote file's length is not part of the folder";
    EXPECT_EQ(tree.cloud_skipped_files, 1u);
    EXPECT_EQ(tree.cloud_skipped_bytes, 5 * MiB);
}

TEST(ScanTree, ProtectedFolderIsMeasuredButNotListed)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "Projects" / "Secret" / "deep" / "plan.txt", 3 * MiB);
    write_file_of_size(dir.path() / "Projects" / "open.txt", 1 * MiB);
    ScanOptions options = full_options(dir.path());
    // Spelled in another letter case than the folders on disk, so the match has to ignore case.
    // The 3 MiB below Secret still count in Projects: 3 + 1 = 4 MiB.
    options.protected_paths = {(dir.path() / "projects" / "SECRET").string()};

    const ScanTree tree = scan_or_fail(options);
    const ScanNode& projects = *child_named(tree.root(), "Projects");
    const ScanNode& secret = *child_named(projects, "Secret");
    EXPECT_FALSE(projects.is_protected) << "a parent of a protected folder is not protected";
    EXPECT_TRUE(secret.is_protected);
    EXPECT_EQ(secret.size, 3 * MiB);
    EXPECT_EQ(secret.child_count, 0u);
    EXPECT_EQ(projects.size, 4 * MiB);
}

TEST(ScanTree, DepthLimitLeavesDeeperFoldersUnopened)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "a" / "b" / "f", 1000);
    write_file_of_size(dir.path() / "top", 10);
    ScanOptions options = full_options(dir.path());
    // The root is depth 0 and folder a is depth 1: a is listed but not opened, so the 1000 bytes
    // in a/b/f are missing from every total and the root keeps just the 10 bytes of top.
    options.max_depth = 1;

    const ScanTree tree = scan_or_fail(options);
    const ScanNode& a = *child_named(tree.root(), "a");
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.child_count, 0u);
    EXPECT_EQ(tree.root().size, 10u);
}

TEST(ScanTree, PruneDepthKeepsSizesButDropsDeepLists)
{
    const TempDir dir;
    const fs::path deep = dir.path() / "1" / "2" / "3";
    write_file_of_size(deep / "f", 2 * MiB);
    ScanOptions options = full_options(dir.path());
    // Unlike max_depth, this limit does not stop the walk: the file three folders down is still
    // measured, and its 2 MiB show in folder 2, whose own child list is dropped.
    options.prune_depth = 2;

    const ScanTree tree = scan_or_fail(options);
    const ScanNode& one = *child_named(tree.root(), "1");
    const ScanNode& two = *child_named(one, "2");
    EXPECT_EQ(one.child_count, 1u) << "a folder at depth 1 lists its children";
    EXPECT_EQ(two.child_count, 0u) << "a folder at depth 2 lists none";
    EXPECT_EQ(two.size, 2 * MiB);
}

TEST(ScanTree, SmallFilesCountButAreNotListed)
{
    const TempDir dir;
    // One byte under the listing limit, so the file is left out of the children but still adds to
    // the total: (1 MiB - 1) + 2 MiB = 3 MiB - 1.
    write_file_of_size(dir.path() / "small", MiB - 1);
    write_file_of_size(dir.path() / "large", 2 * MiB);
    fs::create_directory(dir.path() / "empty_folder");
    ScanOptions options = full_options(dir.path());
    options.min_listed_file_size = MiB;

    const ScanTree tree = scan_or_fail(options);
    EXPECT_EQ(tree.root().child_count, 2u);
    EXPECT_NE(child_named(tree.root(), "large"), nullptr);
    EXPECT_NE(child_named(tree.root(), "empty_folder"), nullptr) << "folders are listed whatever their size";
    EXPECT_EQ(tree.root().size, 3 * MiB - 1);
}

TEST(ScanTree, ChildrenSortByAllocationThenSize)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "smaller", 5000);  // both occupy the same blocks
    // With 4096-byte blocks, 5000 and 6000 bytes both take two blocks, so the allocation ties and
    // the greater length goes first; 100000 bytes take 25 blocks and lead the list.
    write_file_of_size(dir.path() / "larger", 6000);
    write_file_of_size(dir.path() / "largest", 100000);

    const ScanTree tree = scan_or_fail(full_options(dir.path()));
    ASSERT_EQ(tree.root().child_count, 3u);
    EXPECT_EQ(tree.root().children[0].name_bytes(), "largest");
    EXPECT_EQ(tree.root().children[1].name_bytes(), "larger");
    EXPECT_EQ(tree.root().children[2].name_bytes(), "smaller");
}

TEST(ScanTree, FileAndLinkRootsAreSingleNodes)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "target" / "f", 4096);
    fs::create_directory_symlink(dir.path() / "target", dir.path() / "link");

    const ScanTree link = scan_or_fail(full_options(dir.path() / "link"));
    // The link points at a folder, yet as a scan root it is not followed: it gives one node that
    // is no folder and has no children.
    EXPECT_FALSE(link.root().is_dir);
    EXPECT_EQ(link.root().children, nullptr);
    EXPECT_EQ(link.root().size, (dir.path() / "target").string().size()) << "a link's size is its own length";

    const ScanTree file = scan_or_fail(full_options(dir.path() / "target" / "f"));
    EXPECT_EQ(file.root().name_bytes(), "f");
    EXPECT_EQ(file.root().size, 4096u);
}

TEST(ScanTree, CacheFoldersMakeEverythingBelowThemCache)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "Library" / "Caches" / "app" / "movie.mp4", 10);
    write_file_of_size(dir.path() / "cachedir" / "movie.mp4", 10);

    const ScanTree tree = scan_or_fail(full_options(dir.path()));
    // Both files have the same name, so the folder makes the difference. The one two levels below
    // Library/Caches takes the cache category in spite of its extension; cachedir merely begins
    // like a cache name, so there the extension decides.
    const ScanNode& app = *child_named(*child_named(*child_named(tree.root(), "Library"), "Caches"), "app");
    EXPECT_EQ(category_name(child_named(app, "movie.mp4")->category), "cache");
    EXPECT_EQ(category_name(child_named(*child_named(tree.root(), "cachedir"), "movie.mp4")->category), "video");
}

// The system locations of a fake file-system root: Linux's pseudo file systems are never entered,
// /home is a real folder.
TEST(ScanTree, SystemLocationsAreLeftOutButHomeIsNot)
{
    const TempDir dir;
    for (const char* name : {"proc", "sys", "dev", "run", "boot", "home", "usr", "srv"})
        write_file_of_size(dir.path() / name / "f", 4096);
    ScanOptions options = full_options(dir.path());
    // Makes the temporary folder play the part of "/", so that proc, sys, dev, run and boot
    // directly below it are taken for the system's own.
    options.system_root = dir.path().string();

    const ScanTree tree = scan_or_fail(options);
    std::set<std::string> listed;
    for (const ScanNode& c : tree.root().child_span())
        listed.emplace(c.name_bytes());
    EXPECT_EQ(listed, (std::set<std::string>{"home", "srv", "usr"}));

    // Changes the scan root alone; system_root stays, so proc is still recognised as a system
    // location when it is the starting point.
    options.root = (dir.path() / "proc").string();
    const ScanTree proc = scan_or_fail(options);
    EXPECT_EQ(proc.root().size, 0u) << "a pseudo file system is not listed even as the root";
    EXPECT_EQ(proc.root().child_count, 0u);
}

TEST(ScanTree, RaisedFlagGivesCancelledInsteadOfAPartialTree)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "a" / "f", 10);
    // Raised before the scan starts, so the outcome does not hang on how far a scan gets before a
    // cancel arrives.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    ScanOptions options = full_options(dir.path());
    options.cancel = flag;

    auto tree = scan_tree(options);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), kScanCancelled);
}

// Every level beside the chain also holds an empty folder. One worker walks it all, as on a machine
// so busy that the other workers never get a processor: were the chain walked ahead of them, every
// empty folder left waiting would keep its parent's descriptor open.
TEST(ScanTree, WalksAVeryDeepTreeWithFewDescriptors)
{
    constexpr int kDepth = 10'000;
    const TempDir dir;
    const testing_support::DeepChain chain(dir.path(), kDepth);
    ASSERT_TRUE(chain.complete());

    // The lambda bounds the life of the descriptor limit: it covers the scan and is gone before
    // the checks below and the removal of the chain.
    auto tree = [&] {
        // One open folder per level would run out of descriptors and report folders as unreadable.
        const testing_support::ScopedDescriptorLimit limit(128);
        EXPECT_TRUE(limit.ok());
        tbb::task_arena one_worker(1);
        return one_worker.execute([&] { return scan_tree(full_options(dir.path())); });
    }();
    ASSERT_TRUE(tree) << tree.error();

    EXPECT_EQ(tree->root().size, static_cast<std::uint64_t>(kDepth)) << "one byte per level";
    int levels = 0;
    // The condition itself steps down to the next "d" and ends the loop where there is none. The
    // walk is a loop rather than a recursion because the chain is 10,000 levels deep. The root is
    // not counted as a level.
    for (const ScanNode* node = &tree->root(); (node = child_named(*node, "d")) != nullptr;) {
        ++levels;
        ASSERT_FALSE(node->inaccessible) << "level " << levels << " could not be opened";
    }
    EXPECT_EQ(levels, kDepth);
}

// The totals against an independent count over a random tree with hard links and symbolic links.
TEST(ScanTree, TotalsMatchAnIndependentCount)
{
    const TempDir dir;
    // A fixed seed gives the same sequence of numbers on every run, so a mismatch can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<fs::path> folders{dir.path()};
    std::vector<fs::path> files;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int i = 0; i < 300; ++i) {
        // The parent is drawn from the folders made so far, so the tree grows to uneven depths.
        // The running number in the name keeps two entries of one folder from clashing.
        folders.push_back(folders[random() % folders.size()] / fmt::format("d{}", i));
        fs::create_directory(folders.back());
    }
    for (int i = 0; i < 3000; ++i) {
        files.push_back(folders[random() % folders.size()] / fmt::format("f{}", i));
        write_file_of_size(files.back(), random() % 20000);
    }
    for (int i = 0; i < 100; ++i)
        fs::create_hard_link(files[random() % files.size()], folders[random() % folders.size()] / fmt::format("h{}", i));
    // The target does not exist, which lstat does not mind: such a link counts with its own
    // length, the 10 bytes of "../nowhere".
    for (int i = 0; i < 20; ++i)
        fs::create_symlink("../nowhere", folders[random() % folders.size()] / fmt::format("s{}", i));

    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
    // Keyed by device and inode together, since an inode number is unique within one device only.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode))
            continue;
        size += static_cast<std::uint64_t>(st.st_size);
        // A file with one link skips the set; one with more adds its blocks when its inode is
        // first inserted. A file with three names thus adds its length three times but its blocks
        // once. On Linux st_blocks counts units of 512 bytes whatever the file system's block
        // size.
        if (st.st_nlink < 2 || seen.insert({st.st_dev, st.st_ino}).second)
            allocated += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }

    const ScanTree tree = scan_or_fail(full_options(dir.path()));
    EXPECT_EQ(tree.root().size, size);
    EXPECT_EQ(tree.root().allocation_size, allocated);
}

}  // namespace
}  // namespace brisklane::storage
