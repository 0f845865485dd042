#include "platform/git_index.h"

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::commit_repository;
using testing_support::write_text_file;

// Below one temporary folder:
//   repo/          .gitignore "build/ bin/* !bin/run.sh cache/"
//     build/out.o ignored, build/icon.png added with -f   bin/tool ignored, bin/run.sh kept by "!"
//     cache/x ignored          build-tools/t tracked (its name begins like build's)
//     src/a.c tracked          fresh/new.txt written after the commit   vendor/ its own repository
//   tree/          a linked work tree of repo (its ".git" is a file), with the same build/icon.png
//   fake/.git/     an empty folder, no repository;  fake/out/x
//   broken/        a repository whose index file is garbage;  broken/out/x
//   plain/out/x    no repository around it
//   via -> repo/build, a link from outside the repository
class GitIndexFixture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new testing_support::TempDir();
        const fs::path root = dir_->path();
        const fs::path repo = root / "repo";
        write_text_file(repo / ".gitignore", "build/\nbin/*\n!bin/run.sh\ncache/\n");
        for (const char* file : {"build/out.o", "build/icon.png", "bin/tool", "bin/run.sh", "cache/x", "build-tools/t", "src/a.c"})
            write_text_file(repo / file, "x\n");
        commit_repository(repo, {"build/icon.png"});
        write_text_file(repo / "fresh/new.txt", "not added yet\n");
        write_text_file(repo / "vendor/lib.c", "x\n");
        commit_repository(repo / "vendor");
        testing_support::run_git(repo, {"worktree", "add", "-q", "--detach", (root / "tree").string(), "HEAD"});
        write_text_file(root / "tree/build/out.o", "x\n");

        fs::create_directories(root / "fake/.git");
        write_text_file(root / "fake/out/x", "x\n");
        write_text_file(root / "broken/out/x", "x\n");
        commit_repository(root / "broken");
        write_text_file(root / "broken/.git/index", "this is not an index");
        write_text_file(root / "plain/out/x", "x\n");
        fs::create_directory_symlink(repo / "build", root / "via");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path root() { return dir_->path(); }

private:
    static testing_support::TempDir* dir_;
};
testing_support::TempDir* GitIndexFixture::dir_ = nullptr;

struct TrackedCase {
    const char* name;
    const char* folder;  // below the fixture's folder
    TrackedState expected;
};
void PrintTo(const TrackedCase& c, std::ostream* os) { *os << c.name; }

class TrackedBelow : public GitIndexFixture, public testing::WithParamInterface<TrackedCase> {};

TEST_P(TrackedBelow, AnswersWhatTheIndexHolds)
{
    const TrackedCase& c = GetParam();
    TrackedFiles tracked;
    EXPECT_EQ(tracked.below(root() / c.folder), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Index, TrackedBelow, testing::Values(
    TrackedCase{"forced_file_in_ignored_folder", "repo/build", TrackedState::Tracked},
    TrackedCase{"file_kept_by_negation",         "repo/bin", TrackedState::Tracked},
    TrackedCase{"only_ignored_files",            "repo/cache", TrackedState::Untracked},
    TrackedCase{"sibling_with_longer_name",      "repo/build-tools", TrackedState::Tracked},
    TrackedCase{"untracked_new_folder",          "repo/fresh", TrackedState::Untracked},
    TrackedCase{"nested_repository",             "repo/vendor", TrackedState::Tracked},
    TrackedCase{"work_tree_root",                "repo", TrackedState::Tracked},
    TrackedCase{"linked_work_tree",              "tree/build", TrackedState::Tracked},
    TrackedCase{"reached_through_a_link",        "via", TrackedState::Tracked},
    TrackedCase{"dot_git_that_is_no_repository", "fake/out", TrackedState::Untracked},
    TrackedCase{"unreadable_index",              "broken/out", TrackedState::Unknown},
    TrackedCase{"outside_every_repository",      "plain/out", TrackedState::Untracked},
    TrackedCase{"missing_folder",                "plain/gone", TrackedState::Unknown}),
    [](const testing::TestParamInfo<TrackedCase>& info) { return info.param.name; });

TEST_F(GitIndexFixture, TheEnclosingWorkTreeIsTheNearestWithAGitEntry)
{
    EXPECT_EQ(enclosing_work_tree(root() / "repo/vendor"), fs::canonical(root() / "repo/vendor"));
    EXPECT_EQ(enclosing_work_tree(root() / "via"), fs::canonical(root() / "repo"));
    EXPECT_EQ(enclosing_work_tree(root() / "plain/out"), std::nullopt);
}

// The index is read once per work tree; what git adds later is seen by the next reader.
TEST_F(GitIndexFixture, AReaderKeepsTheIndexItFirstRead)
{
    const fs::path repo = root() / "repo";
    TrackedFiles tracked;
    ASSERT_EQ(tracked.below(repo / "fresh"), TrackedState::Untracked);
    testing_support::run_git(repo, {"add", "fresh/new.txt"});
    EXPECT_EQ(tracked.below(repo / "fresh"), TrackedState::Untracked);
    EXPECT_EQ(TrackedFiles().below(repo / "fresh"), TrackedState::Tracked);
    testing_support::run_git(repo, {"rm", "-q", "--cached", "fresh/new.txt"});
}

}  // namespace
}  // namespace brisklane::platform
