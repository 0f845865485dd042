/*
 * Checks the summary that a walk over one cloud folder produces: byte totals, file counts, the
 * lists of largest files and the mark for an incomplete result. Each test builds a tree below a
 * fake home folder and passes the walk a cancel flag. Online-only state comes from a callback in
 * the options, because the test files carry no such flag themselves. Limits, unreadable folders, a
 * missing root and loops still give a summary marked truncated, while a cancellation gives an
 * error.
 */
#include "storage/cloud_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::allocated_bytes;
using testing_support::Fill;
using testing_support::write_file_of_size;

// Marks the listed paths as online-only, as the file provider's flag would.
CloudWalkOptions dataless(std::set<std::string> paths)
{
    // The lambda owns the set, so the caller's temporary may end before the walk starts. The
    // lookup compares the full path text, which is why callers pass at(...).string() and not a
    // relative name.
    return CloudWalkOptions{.is_dataless = [paths = std::move(paths)](std::string_view path, const walker::Status&) {
        return paths.contains(std::string(path));
    }};
}

// Holds the folder to walk and the cancel flag. The folder itself is not created here: writing the
// first file below it does that, and a test that needs it empty creates it.
class CloudWalk : public testing::Test {
protected:
    fs::path at(const std::string& relative) const { return root() / relative; }
    const fs::path& root() const { return root_; }

    testing_support::FakeHome home_;
    // Built from home_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path root_ = home_.path() / "Cloud";
    std::atomic<bool> cancel_{false};
};

TEST_F(CloudWalk, CountsDownloadedAndOnlineOnlyItems)
{
    write_file_of_size(at("docs/report.bin"), 10'000'000);
    // Sparse gives the file its full length without using the disk space, so a gigabyte costs the
    // test nothing.
    write_file_of_size(at("docs/movie.mov"), 1'000'000'000, Fill::Sparse);  // online-only
    write_file_of_size(at("empty.txt"), 0);
    // This file has no blocks and is not in the online-only list. It must count as a local file,
    // which shows that the callback decides the state and not the number of blocks.
    write_file_of_size(at("sparse.img"), 5'000'000, Fill::Sparse);  // downloaded, but no blocks
    write_file_of_size(at("Album/photo.jpg"), 50'000);              // inside an online-only folder
    // Reachable from the tree only through link.bin. Following the link would add 70,000,000 to
    // logical_bytes.
    write_file_of_size(home_.path() / "outside.bin", 70'000'000);
    fs::create_symlink(home_.path() / "outside.bin", at("link.bin"));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);

    const auto summary = walk_cloud_folder(root(), true, cancel_,
                                           dataless({at("docs/movie.mov").string(), at("Album").string()}));
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->path, root().string());
    EXPECT_EQ(summary->name, "Cloud");
    EXPECT_TRUE(summary->file_provider);
    // The 50,000 bytes of photo.jpg are missing because its folder is online-only: the folder is
    // counted once in online_only_dirs and its content is not visited.
    EXPECT_EQ(summary->logical_bytes, 10'000'000u + 1'000'000'000u + 5'000'000u);
    // Local bytes are the allocated blocks, not the length, so the sparse file adds nothing here
    // although it adds 5,000,000 to the logical sum.
    EXPECT_EQ(summary->local_bytes, allocated_bytes(at("docs/report.bin")));
    EXPECT_EQ(summary->local_files, 3u) << "report, the empty file and the sparse file";
    EXPECT_EQ(summary->online_only_files, 1u);
    EXPECT_EQ(summary->online_only_dirs, 1u);
    EXPECT_FALSE(summary->truncated);

    ASSERT_EQ(summary->largest_local.size(), 1u) << "neither the empty nor the block-less file";
    EXPECT_EQ(summary->largest_local[0].name, "report.bin");
    // This list is ordered by logical size and mixes downloaded and online-only files:
    // 1,000,000,000, then 10,000,000, then 5,000,000. The empty file is left out.
    ASSERT_EQ(summary->largest_cloud.size(), 3u);
    EXPECT_EQ(core::Json(summary->largest_cloud[0]).dump(),
              R"({"path":")" + at("docs/movie.mov").string() + R"(","name":"movie.mov","size":1000000000,"local_size":0,"on_this_mac":false})");
    EXPECT_EQ(summary->largest_cloud[1].name, "report.bin");
    EXPECT_TRUE(summary->largest_cloud[1].on_this_mac);
    EXPECT_EQ(summary->largest_cloud[2].name, "sparse.img");
    EXPECT_EQ(summary->largest_cloud[2].local_size, 0u);
    EXPECT_TRUE(summary->largest_cloud[2].on_this_mac);
}

TEST_F(CloudWalk, SummaryKeysComeInDeclaredOrder)
{
    // No file is written in this test, so the folder has to be created; a missing root would set
    // truncated.
    fs::create_directories(root());
    const auto summary = walk_cloud_folder(root(), false, cancel_);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(core::Json(*summary).dump(),
              R"({"path":")" + root().string() + R"(","name":"Cloud","file_provider":false,"local_bytes":0,)"
              R"("logical_bytes":0,"local_files":0,"online_only_files":0,"online_only_dirs":0,)"
              R"("largest_local":[],"largest_cloud":[],"truncated":false})");
}

TEST_F(CloudWalk, KeepsTheFiftyLargestAndAtACutTheLaterPathStays)
{
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int i = 0; i <= 50; ++i)
        write_file_of_size(at(fmt::format("f{}", 100 + i)), 4096);
    // With this file there are 52 candidates for 50 places. "big" and the 49 files from f102 to
    // f150 fill them. Three-digit numbers keep the order of the names equal to the order of the
    // numbers.
    write_file_of_size(at("big"), 400'000);
    const auto summary = walk_cloud_folder(root(), true, cancel_);
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_EQ(summary->largest_local.size(), 50u);
    EXPECT_EQ(summary->largest_local.front().name, "big");
    EXPECT_EQ(summary->largest_local[1].name, "f102") << "f100 and f101 sort first among the equal ones and were dropped";
    EXPECT_EQ(summary->largest_local.back().name, "f150");
}

TEST_F(CloudWalk, EqualSizesSortByPathComponentNotByBytes)
{
    // As bytes, "-" (0x2D) comes before "/" (0x2F), so plain text order would put x-b first. By
    // component, "x" is compared with "x-b" and the shorter one wins.
    write_file_of_size(at("x-b"), 8192);
    write_file_of_size(at("x/b"), 8192);
    const auto summary = walk_cloud_folder(root(), true, cancel_);
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_EQ(summary->largest_cloud.size(), 2u);
    EXPECT_EQ(summary->largest_cloud[0].path, at("x/b").string()) << "the component x sorts before x-b";
}

TEST_F(CloudWalk, LeavesOutProtectedFoldersInAnyLetterCase)
{
    write_file_of_size(at("Private/secret.bin"), 20'000);
    // The path resolves to open.bin beside Private, so the file is not protected. Private must
    // already exist for the ".." to resolve, hence the order of these lines.
    write_file_of_size(at("Private/../open.bin"), 8'000);
    write_file_of_size(at("Shared/Keep/kept.bin"), 8'000);
    // Protected in lower case while the folder on disk is "Private". Only its 20,000 bytes drop
    // out, which leaves 8,000 + 8,000.
    ASSERT_TRUE(safety::add_protected_path(at("private").string()));
    const auto summary = walk_cloud_folder(root(), true, cancel_);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->local_files, 2u);
    EXPECT_EQ(summary->logical_bytes, 16'000u);
}

TEST_F(CloudWalk, StopsAtTheEntryLimitWithWhatItHas)
{
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int i = 0; i < 5; ++i)
        write_file_of_size(at(fmt::format("f{}", i)), 100);
    // Five files against a limit of 3 give three counted files, so the root itself does not use up
    // an entry.
    auto options = CloudWalkOptions{.entry_limit = 3};
    const auto summary = walk_cloud_folder(root(), true, cancel_, options);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_TRUE(summary->truncated);
    EXPECT_EQ(summary->local_files, 3u);
}

TEST_F(CloudWalk, AnUnreadableFolderMakesTheSummaryIncomplete)
{
    write_file_of_size(at("open/a.bin"), 100);
    write_file_of_size(at("locked/b.bin"), 100);
    // The superuser can list a folder whatever its mode, so the walk has to run as an ordinary
    // user who owns the tree.
    testing_support::give_to_unprivileged_user(home_.path());
    testing_support::run_as_unprivileged([&] {
        ::chmod(at("locked").c_str(), 0);
        // The mode is restored directly after the walk and before the first ASSERT, because a
        // failing ASSERT returns from the lambda and would leave the folder locked.
        const auto summary = walk_cloud_folder(root(), true, cancel_);
        ::chmod(at("locked").c_str(), 0755);
        ASSERT_TRUE(summary) << summary.error();
        EXPECT_TRUE(summary->truncated);
        EXPECT_EQ(summary->local_files, 1u);
    });
}

TEST_F(CloudWalk, AMissingRootIsReportedEmptyAndIncomplete)
{
    // A root that does not exist is no error: the summary arrives with zero counts, and truncated
    // is what tells it from an empty folder.
    const auto summary = walk_cloud_folder(at("gone"), true, cancel_);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_TRUE(summary->truncated);
    EXPECT_EQ(summary->local_files, 0u);
}

TEST_F(CloudWalk, ACancelledWalkGivesNothingButTheCancellation)
{
    write_file_of_size(at("a/b.bin"), 100);
    // Raised before the walk begins, so the walk has to look at the flag even for a tree this
    // small. The files already there must not lead to a partial summary.
    cancel_ = true;
    EXPECT_EQ(walk_cloud_folder(root(), true, cancel_).error(), "SCAN_CANCELLED");
}

TEST_F(CloudWalk, DoesNotGoRoundAFolderThatIsItsOwnAncestor)
{
    write_file_of_size(at("a/file.bin"), 8192);
    fs::create_directories(at("a/loop"));
    // After the bind mount, a/loop is the root folder itself. Entering it would reach file.bin a
    // second time as a/loop/a/file.bin, so one counted file shows that the walk turned back, and
    // truncated records that a folder was left out.
    const testing_support::ScopedMount bind(root(), at("a/loop"));
    // Mounting needs privileges that a test run may lack, so the error is handed over together
    // with a description of what could not be set up.
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, std::string("a bind mount that makes a folder its own ancestor: ")
                                                         + std::strerror(bind.error()));
    const auto summary = walk_cloud_folder(root(), true, cancel_);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->local_files, 1u);
    EXPECT_TRUE(summary->truncated);
}

}  // namespace
}  // namespace brisklane::storage
