/*
 * Runs the duplicates command over small trees in a temporary folder and checks its report. Most
 * tests call run_duplicates in this process with a CapturedRun, which keeps results on stdout
 * apart from progress and errors on stderr. The test with an unreadable file starts the real
 * executable instead, because it may have to run under another user id. File contents are one
 * repeated byte, so length and letter alone decide which files are copies.
 */
#include "cli/duplicates_command.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <fmt/format.h>

#include "cli_harness.h"
#include "core/runner.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::TempDir;
using testing_support::write_text_file;

// Compares the prefix only where a line begins, so the same text inside a path is not counted. A
// last line without a newline still counts, and empty text gives 0.
std::size_t count_lines_starting(const std::string& text, const std::string& prefix)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (text.compare(at, prefix.size(), prefix) == 0)
            ++count;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

TEST(DuplicatesCommand, AFolderWithoutCopiesSaysSo)
{
    TempDir dir;
    // Equal sizes with different bytes: the two files cannot be told apart by size, so only
    // comparing their contents can yield the expected 0 groups.
    write_text_file(dir.path() / "one.txt", std::string(5000, 'a'));
    write_text_file(dir.path() / "two.txt", std::string(5000, 'b'));
    CapturedRun run;
    EXPECT_EQ(run_duplicates(run.context, Duplicates{dir.path().string()}), 0);
    EXPECT_EQ(run.out.str(), "Finding duplicates under " + dir.path().string() + "\n  No duplicates found.\n");
    EXPECT_TRUE(std::regex_match(run.err.str(), std::regex("\\[dup-scan\\] crawl: 2 files under .*\n"
                                                           "\\[dup-scan\\] size-group: .*\n"
                                                           "\\[dup-scan\\] hash\\+group: 0 duplicate groups .*\n")))
        << run.err.str();
}

// A mistyped folder must not pass for a clean result.
TEST(DuplicatesCommand, AMissingFolderFails)
{
    TempDir dir;
    const std::string missing = (dir.path() / "nope").string();
    CapturedRun run;
    EXPECT_EQ(run_duplicates(run.context, Duplicates{missing}), 1);
    EXPECT_EQ(run.err.str(), "Error: Folder does not exist: " + missing + "\n");
    EXPECT_EQ(run.out.str().find("No duplicates found"), std::string::npos);
}

TEST(DuplicatesCommand, PrintsFiftyGroupsAndCountsThemAll)
{
    TempDir dir;
    for (int i = 0; i < 60; ++i) {
        // The length differs for each i, from 4096 to 4155 bytes, so no two pairs can merge into
        // one group; the letter varies as well. The result is exactly 60 groups of two.
        const std::string bytes(4096 + i, static_cast<char>('A' + i % 26 + (i / 26) * 7));
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        write_text_file(dir.path() / fmt::format("g{}", i) / "a", bytes);
        write_text_file(dir.path() / fmt::format("g{}", i) / "b", bytes);
    }
    // Two files that must not add a 61st group: a copy of tracked.bin's bytes inside node_modules,
    // and a second hard link to tracked.bin itself.
    fs::create_directories(dir.path() / "repo" / ".git");
    write_text_file(dir.path() / "repo" / "tracked.bin", std::string(9000, 'z'));
    write_text_file(dir.path() / "repo" / "node_modules" / "pkg.bin", std::string(9000, 'z'));
    fs::create_hard_link(dir.path() / "repo" / "tracked.bin", dir.path() / "repo" / "link.bin");

    CapturedRun run;
    EXPECT_EQ(run_duplicates(run.context, Duplicates{dir.path().string()}), 0);
    const std::string out = run.out.str();
    // The listing stops at 50 groups while the summary still counts all 60, so the limit is on
    // what is printed, not on what is found.
    EXPECT_EQ(count_lines_starting(out, "    keep "), 50u);
    EXPECT_NE(out.find("\n  60 duplicate groups"), std::string::npos) << "only the 60 pairs";
    EXPECT_EQ(out.find("node_modules"), std::string::npos);
    EXPECT_EQ(out.find("link.bin"), std::string::npos) << "a hard link is the same file, not a copy";
}

TEST(DuplicatesCommand, MarksGitTrackedCopies)
{
    TempDir dir;
    fs::create_directories(dir.path() / "repo" / ".git");
    write_text_file(dir.path() / "repo" / "tracked.bin", std::string(9000, 'z'));
    // The old time sets tracked.bin apart from later.bin, which has the same bytes and lies in the
    // same repository; tracked.bin is the one expected on the keep line.
    testing_support::set_mtime(dir.path() / "repo" / "tracked.bin", 100);
    write_text_file(dir.path() / "outside.bin", std::string(9000, 'z'));
    write_text_file(dir.path() / "repo" / "later.bin", std::string(9000, 'z'));
    CapturedRun run;
    EXPECT_EQ(run_duplicates(run.context, Duplicates{dir.path().string()}), 0);
    const std::string out = run.out.str();
    EXPECT_NE(out.find("    keep " + (dir.path() / "repo" / "tracked.bin").string() + " [git-tracked]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    dup   " + (dir.path() / "repo" / "later.bin").string() + " [git-tracked — review before deleting]\n"),
              std::string::npos) << out;
    // The newline directly after the path shows that the copy outside the repository carries no
    // mark. The .git folder is empty and nothing was ever added to it, so the mark follows from
    // where a file lies, not from git's index.
    EXPECT_NE(out.find("    dup   " + (dir.path() / "outside.bin").string() + "\n"), std::string::npos) << out;
}

// A copy the scan could not read is not silently left out: the report says how many files it
// could not read, and the status is not success. Run as a user without root's rights (which
// ignore file modes), through the real executable.
TEST(DuplicatesCommand, SaysHowManyFilesItCouldNotRead)
{
    TempDir dir;
    const std::string bytes(9000, 'q');
    write_text_file(dir.path() / "a.bin", bytes);
    write_text_file(dir.path() / "b.bin", bytes);
    write_text_file(dir.path() / "locked.bin", bytes);
    fs::permissions(dir.path() / "locked.bin", fs::perms::none);

    core::Command command{JVQ_EXECUTABLE, {"duplicates", "--path", dir.path().string()}};
    if (testing_support::running_as_root()) {
        // The original program becomes the last of the inserted arguments, after "--", and its own
        // arguments follow. This has to happen before the next statement overwrites
        // command.program with setpriv.
        command.args.insert(command.args.begin(), {"--reuid=" + std::to_string(testing_support::kUnprivilegedUid),
                                                   "--regid=" + std::to_string(testing_support::kUnprivilegedGid),
                                                   "--clear-groups", "--", command.program});
        command.program = "/usr/bin/setpriv";
    }
    // NO_COLOR keeps the output plain, so the text searched for below is not broken up by colour
    // codes.
    command.env = {{"HOME", dir.path().string()}, {"NO_COLOR", "1"}};
    command.stderr_to = core::ErrorOutput::Capture;
    const auto run = core::run_command(command, 120);
    ASSERT_TRUE(run);
    // WEXITSTATUS has a meaning only after a normal exit, hence WIFEXITED first. Status 1 comes
    // together with a useful result: a.bin and b.bin still form their group, and only locked.bin
    // is counted as unread.
    EXPECT_TRUE(WIFEXITED(run->wait_status) && WEXITSTATUS(run->wait_status) == 1) << run->wait_status << run->stderr_bytes;
    EXPECT_NE(run->stdout_bytes.find("\n  1 duplicate groups,"), std::string::npos) << run->stdout_bytes;
    EXPECT_NE(run->stdout_bytes.find("  1 file could not be read, so the scan is incomplete: copies among them are not listed.\n"),
              std::string::npos)
        << run->stdout_bytes;
}

}  // namespace
}  // namespace brisklane::cli
