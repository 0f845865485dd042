#include "storage/walker.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "support/descriptor_limit.h"
#include "support/fake_home.h"
#include "support/link_flipper.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::storage::walker {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Records the name of every file and of every folder it could not enter, and enters every folder.
// With `hold` set, the folder of that name is kept open (its listing does not return) until the
// folder named `release` has been listed or refused, so the two are in progress at once.
class RecordingWalk {
public:
    struct Job : DirJob {
        std::vector<std::unique_ptr<Job>> children;
    };

    std::string hold;
    std::string release;

    bool open_folder(Job&) const { return true; }
    void unreadable(Job& job, int error)
    {
        const std::lock_guard lock(mutex_);
        refused_.emplace(job.relative, error);
        released_ = released_ || job.relative == release;
        changed_.notify_all();
    }
    bool keep_name(Job&, std::string_view) const { return true; }
    void list(Job& job, const Listing& listing, std::vector<ChildDir<Job>>& children)
    {
        if (!hold.empty()) {
            std::unique_lock lock(mutex_);
            released_ = released_ || job.relative == release;
            changed_.notify_all();
            changed_.wait(lock, [&] { return job.relative != hold || released_; });
        }
        for (const Entry& e : listing.entries) {
            if (!e.has_status)
                continue;
            if (!e.status.is_dir()) {
                const std::lock_guard lock(mutex_);
                files_.emplace_back(listing.name(e));
                continue;
            }
            auto child = std::make_unique<Job>();
            children.push_back({child.get(), listing.name(e), e.status.links});
            job.children.push_back(std::move(child));
        }
    }
    void finish(Job& job) const { job.children.clear(); }

    std::vector<std::string> files() const { return files_; }
    std::set<std::pair<std::string, int>> refused() const { return refused_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::string> files_;
    std::set<std::pair<std::string, int>> refused_;
};

struct Walked {
    std::vector<std::string> files;
    std::set<std::pair<std::string, int>> refused;
};

Walked walk_tree(const fs::path& root, int descriptor_budget, std::string hold = {}, std::string release = {})
{
    RecordingWalk visitor;
    visitor.hold = std::move(hold);
    visitor.release = std::move(release);
    RecordingWalk::Job job;
    job.relative = root.string();
    ParallelWalk<RecordingWalk> walk(visitor, descriptor_budget);
    walk.run(job);
    return Walked{visitor.files(), visitor.refused()};
}

// With no descriptor to spare, a folder three levels down is reached from the root's descriptor.
// A middle folder swapped for a link in the meantime must stop that open: a path opened in one
// piece would follow the link into the folder it points at.
TEST(ParallelWalk, NeverFollowsAFolderSwappedForALinkOnTheWayDown)
{
    const TempDir tree;
    const TempDir outside;
    testing_support::write_text_file(tree.path() / "a/b/c/inside.txt", "x");
    for (int i = 0; i < 20; ++i)
        testing_support::write_text_file(tree.path() / ("a/b/c/d" + std::to_string(i)) / "deeper.txt", "x");
    testing_support::write_text_file(outside.path() / "c/secret.txt", "x");
    for (int i = 0; i < 20; ++i)
        testing_support::write_text_file(outside.path() / ("c/d" + std::to_string(i)) / "secret.txt", "x");

    const testing_support::LinkFlipper flipper(tree.path() / "a" / "b", outside.path());
    for (int round = 0; round < 400; ++round)
        for (const std::string& name : walk_tree(tree.path(), 0).files)
            if (name == "secret.txt")
                FAIL() << "followed the link after " << flipper.flips() << " swaps, round " << round;
}

TEST(ParallelWalk, ReachesEveryFolderWhateverTheDescriptorBudget)
{
    const TempDir tree;
    std::string deep = "deep";
    for (int level = 0; level < 80; ++level)
        deep += "/l" + std::to_string(level);
    testing_support::write_text_file(tree.path() / deep / "bottom.txt", "x");
    for (int i = 0; i < 50; ++i)
        testing_support::write_text_file(tree.path() / ("wide/w" + std::to_string(i)) / "leaf.txt", "x");

    for (int budget : {0, 1, 1024}) {
        auto files = walk_tree(tree.path(), budget).files;
        EXPECT_EQ(files.size(), 51u) << "budget " << budget;
        EXPECT_EQ(std::count(files.begin(), files.end(), "bottom.txt"), 1) << "budget " << budget;
    }
}

// Beside every level of a chain lies a folder with more subfolders than the chain's next level, so
// the chain is walked ahead and those folders wait, each keeping its parent's descriptor. One worker
// walks it all, as on a machine whose other workers never get a processor: the walk must still
// open no more than a few descriptors past twice its budget.
TEST(ParallelWalk, StaysWithinItsDescriptorsWhileFoldersWaitBehindADeepChain)
{
    constexpr int kDepth = 200;
    constexpr int kBudget = 2;
    const TempDir tree;
    fs::path level = tree.path();
    for (int i = 0; i < kDepth; ++i) {
        for (const char* inner : {"a", "b", "c"})
            fs::create_directories(level / "full" / inner);
        level /= "d";
    }
    testing_support::write_text_file(level / "bottom.txt", "x");

    Walked walked;
    {
        const testing_support::ScopedDescriptorLimit limit(testing_support::open_descriptors() + 2 * kBudget + 4);
        ASSERT_TRUE(limit.ok());
        tbb::task_arena one_worker(1);
        walked = one_worker.execute([&] { return walk_tree(tree.path(), kBudget); });
    }
    EXPECT_TRUE(walked.refused.empty()) << walked.refused.size() << " folders refused, the first with errno "
                                        << walked.refused.begin()->second;
    EXPECT_EQ(walked.files, std::vector<std::string>{"bottom.txt"});
}

// A bind mount of the root inside the tree shows the root again below itself, with the same
// device and inode. The walk must not go round: each file is met once, and the looping folder
// is reported as unreadable with ELOOP.
TEST(ParallelWalk, RefusesAFolderThatIsItsOwnAncestor)
{
    const TempDir tree;
    testing_support::write_text_file(tree.path() / "a/file.txt", "x");
    fs::create_directories(tree.path() / "a/loop");
    const testing_support::ScopedMount bind(tree.path(), tree.path() / "a/loop");
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, std::string("a bind mount that makes a folder its own ancestor: ")
                                                         + std::strerror(bind.error()));

    const Walked walked = walk_tree(tree.path(), 1024);
    EXPECT_EQ(walked.files, std::vector<std::string>{"file.txt"});
    EXPECT_EQ(walked.refused, (std::set<std::pair<std::string, int>>{{"loop", ELOOP}}));
}

// A bind mount shows one folder in two places, side by side: both are walked while the first is
// still in progress, with the same device and inode, yet neither is the other's ancestor. Seeing
// an identity twice at once must not by itself count as a loop.
TEST(ParallelWalk, WalksAFolderShownTwiceAtOnceInBothPlaces)
{
    const TempDir tree;
    testing_support::write_text_file(tree.path() / "x/file.txt", "x");
    fs::create_directories(tree.path() / "y/m");
    const testing_support::ScopedMount bind(tree.path() / "x", tree.path() / "y/m");
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, std::string("a bind mount of a sibling folder: ") + std::strerror(bind.error()));

    // "x" stays in progress until "m" has been listed, whichever worker takes which.
    const Walked walked = walk_tree(tree.path(), 1024, "x", "m");
    EXPECT_EQ(walked.files, (std::vector<std::string>{"file.txt", "file.txt"}));
    EXPECT_TRUE(walked.refused.empty()) << walked.refused.begin()->first;
}

}  // namespace
}  // namespace brisklane::storage::walker
