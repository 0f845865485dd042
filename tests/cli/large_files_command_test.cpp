/*
 * Runs the large-files command in process against temporary home folders and checks its exit
 * status, its printed text, the files on disk and the cleanup history. The fixture supplies one
 * home where size, age and folder each rule out a different file; the other tests build their own.
 * Files must be in place, with their times set, before the command runs, because the scan reads
 * them from disk. Tests that apply then look up the recorded session by its cleanup type.
 */
#include "cli/large_files_command.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_harness.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/fake_home.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::FakeHome;
using testing_support::ScopedHome;

using testing_support::kMiB;

// Copies out the sessions of one cleanup type. A history that cannot be read gives an empty list,
// the same as a history with no match.
std::vector<safety::CleanupSession> sessions_of(std::string_view cleanup_type)
{
    std::vector<safety::CleanupSession> found;
    auto sessions = safety::list_cleanup_history();
    if (sessions)
        for (const auto& session : *sessions)
            if (session.cleanup_type == cleanup_type)
                found.push_back(session);
    return found;
}

// Home folder: Movies/old.mov 3 MiB, 200 days old, is listed; Movies/new.mov 3 MiB, modified
// now, is too young; Downloads/small.zip is too small; the copies inside the photo library and
// node_modules lie in skipped folders.
class LargeFilesHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One clock reading serves every file, so all the old ones share the same age of 200 *
        // 86400 seconds, which is 200 days.
        const std::int64_t now = std::time(nullptr);
        old_file = home.write_sized("Movies/old.mov", 3 * kMiB);
        testing_support::set_mtime(old_file, now - 200 * 86400);
        home.write_sized("Movies/new.mov", 3 * kMiB);
        testing_support::set_mtime(home.write_sized("Downloads/small.zip", kMiB), now - 200 * 86400);
        // This copy and the next are large and old enough to be listed, so only the folder they
        // lie in can keep them out.
        testing_support::set_mtime(home.write_sized("Pictures/Photos Library.photoslibrary/clip.mov", 3 * kMiB), now - 200 * 86400);
        testing_support::set_mtime(home.write_sized("Documents/app/node_modules/blob.bin", 3 * kMiB), now - 200 * 86400);
    }

    FakeHome home;
    fs::path old_file;
};

TEST_F(LargeFilesHome, ApplyMovesWhatItListedUnderOneSessionThatRestores)
{
    CapturedRun run;
    // The values are folder, smallest size in MB, smallest age in days, and whether to apply. No
    // folder means the home folder.
    ASSERT_EQ(run_large_files(run.context, LargeFiles{std::nullopt, 2, 100, true}), 0) << run.err.str();
    // The whole output is compared, so a change in column width, blank lines or even the space
    // before the closing bracket fails here.
    EXPECT_EQ(run.out.str(), "Finding large files (≥ 2 MB, ≥100d old ) under home folder\n"
                             "      3.0 MB  200d  " + old_file.string() + "\n"
                             "\n"
                             "  1 files, 3.0 MB total\n"
                             "  Moved 3.0 MB to Trash (recoverable).\n");
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_TRUE(fs::exists(home.path() / "Movies/new.mov"));

    const auto sessions = sessions_of("cli_large_files");
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].deleted_files.size(), 1u);
    EXPECT_EQ(sessions[0].deleted_files[0].original_path, old_file.string());

    // Restoring by session id must bring back the one recorded file at its original path and full
    // size.
    auto restored = safety::restore_session(sessions[0].session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 1u);
    EXPECT_EQ(fs::file_size(old_file), 3 * kMiB);
}

TEST_F(LargeFilesHome, WithoutApplyListsAndMovesNothing)
{
    CapturedRun run;
    // An age of 0 lets new.mov in beside old.mov, hence 2 files and 3 + 3 = 6.0 MB. The copies in
    // skipped folders still stay out.
    ASSERT_EQ(run_large_files(run.context, LargeFiles{std::nullopt, 2, 0, false}), 0) << run.err.str();
    const std::string out = run.out.str();
    EXPECT_NE(out.find("  2 files, 6.0 MB total\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("  DRY RUN — nothing was deleted. Re-run with --apply to move these to Trash.\n")) << out;
    EXPECT_EQ(out.find("photoslibrary"), std::string::npos) << out;
    EXPECT_EQ(out.find("node_modules"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(old_file));
    EXPECT_TRUE(sessions_of("cli_large_files").empty());
}

// Every file of a zero threshold is kept: the listing stops at 100 rows, the clean takes all.
TEST(LargeFilesCommand, ApplyCleansEveryKeptFileBeyondThePrintedRows)
{
    FakeHome home;
    for (int i = 0; i < 150; ++i)
        home.write_sized("Downloads/batch/f" + std::to_string(i), 10);
    CapturedRun run;
    const std::string folder = (home.path() / "Downloads/batch").string();
    ASSERT_EQ(run_large_files(run.context, LargeFiles{folder, 0, 0, true}), 0) << run.err.str();
    // 150 files less the 100 printed rows leaves 50, while the total line counts all 150.
    EXPECT_NE(run.out.str().find("  … and 50 more\n\n  150 files, "), std::string::npos) << run.out.str();
    EXPECT_TRUE(fs::is_empty(folder));
    // The files beyond the printed rows must be recorded too, all 150 in a single session.
    const auto sessions = sessions_of("cli_large_files");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].deleted_files.size(), 150u);
}

// One 3 MiB file under two names is listed under both but counted once, in the list, its total
// and the claim of --apply; a 64 MiB sparse file holding one block is sized by that block, as the
// view sizes it, and so falls under the threshold.
TEST(LargeFilesCommand, CountsAHardLinkedFileOnceAndASparseFileByItsBlocks)
{
    FakeHome home;
    const auto film = home.write_sized("Videos/film.mkv", 3 * kMiB);
    fs::create_hard_link(film, home.path() / "Videos/film-link.mkv");
    {
        // The inner block closes the stream, so the byte is written out before the scan looks at
        // the file.
        std::ofstream sparse(home.path() / "Videos/disk.img", std::ios::binary);
        // Seeking to the last offset and writing one byte gives a length of 64 MiB while the space
        // before it stays a hole.
        sparse.seekp(static_cast<std::streamoff>(64 * kMiB - 1));
        sparse.put('x');
    }
    CapturedRun run;
    ASSERT_EQ(run_large_files(run.context, LargeFiles{(home.path() / "Videos").string(), 2, 0, true}), 0) << run.err.str();
    const std::string out = run.out.str();
    // One of the two names carries the 3.0 MB and the other shows 0 B, so the rows add up to the
    // total. Both were just written, so their age is 0d.
    EXPECT_NE(out.find("         0 B  0d  "), std::string::npos) << out;
    EXPECT_NE(out.find("  2 files, 3.0 MB total\n  Moved 3.0 MB to Trash (recoverable).\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("disk.img"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(film));
    // Both names must go, although the size is claimed once.
    EXPECT_FALSE(fs::exists(home.path() / "Videos/film-link.mkv"));
    EXPECT_TRUE(fs::exists(home.path() / "Videos/disk.img"));
}

// A mistyped folder must not read as "nothing found".
TEST(LargeFilesCommand, MissingFolderFails)
{
    FakeHome home;
    const std::string missing = (home.path() / "Moveis").string();
    CapturedRun run;
    EXPECT_EQ(run_large_files(run.context, LargeFiles{missing, 100, 0, false}), 1);
    EXPECT_EQ(run.err.str(), "Error: Folder does not exist: " + missing + "\n");
    EXPECT_EQ(run.out.str().find("No matching"), std::string::npos);
}

TEST(LargeFilesCommand, NeedsHomeOnlyWithoutPath)
{
    FakeHome home;
    const auto file = home.write_sized("Movies/a.mov", 2 * kMiB);
    // HOME is unset only after the file is written; the folder itself stays, and home.path() still
    // leads to it.
    const ScopedHome unset(std::nullopt);
    {
        CapturedRun run;
        EXPECT_EQ(run_large_files(run.context, LargeFiles{std::nullopt, 1, 0, false}), 1);
        EXPECT_EQ(run.err.str(), "Large-files scan failed: HOME environment variable is not set\n");
    }
    CapturedRun run;
    // An explicit folder leaves nothing to look up in HOME, so the same scan succeeds with the
    // variable still unset.
    EXPECT_EQ(run_large_files(run.context, LargeFiles{(home.path() / "Movies").string(), 1, 0, false}), 0) << run.err.str();
    EXPECT_NE(run.out.str().find(file.string()), std::string::npos) << run.out.str();
}

}  // namespace
}  // namespace brisklane::cli
