/*
 * Builds small folder trees in a temporary directory, scans them with run_scan and checks the
 * report and exit status. A successful report is a "Scanning" line, a blank line, the total, and
 * then the rows from largest to smallest. A failed scan still prints the first of these, with the
 * reason going to the error stream. Tests that look at single rows split the output with
 * lines_of() and index past those three leading lines.
 */
#include "cli/scan_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli_harness.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::TempDir;
using testing_support::write_file_of_size;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops the newline and adds no empty entry after the last one, so the size of the
    // result is the number of printed lines.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(ScanCommand, EmptyFolderHasAZeroTotalAndNoRows)
{
    TempDir dir;
    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{dir.path().string()}), 0);
    EXPECT_EQ(run.out.str(), "Scanning " + dir.path().string() + "\n\n  0 B  total\n");
    EXPECT_EQ(run.err.str(), "");
}

// Files below 1 MiB count toward the total but get no row; folders always get one.
TEST(ScanCommand, ListsDirectEntriesLargestFirstWithTheirShare)
{
    TempDir dir;
    write_file_of_size(dir.path() / "big.bin", 1048576);
    write_file_of_size(dir.path() / "docs/a.bin", 1048576);
    write_file_of_size(dir.path() / "docs/b.bin", 1048576);
    write_file_of_size(dir.path() / "small.txt", 10);
    fs::create_directory(dir.path() / "empty");

    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{dir.path().string()}), 0);
    // The total is 3 MiB plus 10 bytes, so docs/ with 2 MiB comes to 66.7% and big.bin to 33.3%. A
    // folder name ends in a slash and a file name in a space, which is why the big.bin row has a
    // trailing blank.
    EXPECT_EQ(run.out.str(), "Scanning " + dir.path().string() + "\n\n  3.0 MB  total\n"
                             "      2.0 MB   66.7%  docs/\n"
                             "      1.0 MB   33.3%  big.bin \n"
                             "         0 B    0.0%  empty/\n");
}

TEST(ScanCommand, PrintsAtMostTwentyFiveEntries)
{
    TempDir dir;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int i = 0; i < 30; ++i)
        write_file_of_size(dir.path() / fmt::format("d{}", i) / "f", 4096 * static_cast<std::uint64_t>(i + 1));

    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{dir.path().string()}), 0);
    const auto lines = lines_of(run.out.str());
    // Three leading lines plus 25 rows. Sizes grow with the index, so d29 comes first and the 25th
    // row is d5 (29 - 24); d4 to d0 are cut off.
    ASSERT_EQ(lines.size(), 3u + 25u);
    EXPECT_TRUE(lines[3].ends_with("  d29/")) << lines[3];
    EXPECT_TRUE(lines.back().ends_with("  d5/")) << lines.back();
}

TEST(ScanCommand, MissingFolderFailsAfterTheHeader)
{
    TempDir dir;
    const std::string missing = (dir.path() / "gone").string();
    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{missing}), 1);
    // The header comes out without its blank line or a total, as the scan fails before there is
    // anything to add.
    EXPECT_EQ(run.out.str(), "Scanning " + missing + "\n");
    EXPECT_TRUE(run.err.str().starts_with("Scan failed: Cannot access '" + missing + "': ")) << run.err.str();
}

// A root the user names is followed when it is a link, as find -H does; links below it are not.
TEST(ScanCommand, FollowsALinkNamedAsTheRootButNoLinkBelowIt)
{
    TempDir dir;
    write_file_of_size(dir.path() / "real/big.bin", 2 * 1048576);
    write_file_of_size(dir.path() / "elsewhere/huge.bin", 3 * 1048576);
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "real/inner-link");
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(dir.path() / "real", link);

    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{link.string()}), 0) << run.err.str();
    const auto lines = lines_of(run.out.str());
    ASSERT_GE(lines.size(), 4u) << run.out.str();
    EXPECT_EQ(lines[0], "Scanning " + link.string());
    // Following inner-link would add the 3 MiB file and make this 5.0 MB. The header above names
    // the link as typed, not the folder it leads to.
    EXPECT_EQ(lines[2], "  2.0 MB  total");
    EXPECT_EQ(lines[3], "      2.0 MB  100.0%  big.bin ");
}

TEST(ScanCommand, DanglingLinkAsTheRootFailsLikeAMissingFolder)
{
    TempDir dir;
    const fs::path link = dir.path() / "dangling";
    fs::create_directory_symlink(dir.path() / "gone", link);
    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{link.string()}), 1);
    EXPECT_EQ(run.out.str(), "Scanning " + link.string() + "\n");
    // The message names the link itself and not its absent target.
    EXPECT_TRUE(run.err.str().starts_with("Scan failed: Cannot access '" + link.string() + "': No such file or directory"))
        << run.err.str();
}

// A name is printed as data: an escape sequence in it must not reach the terminal.
TEST(ScanCommand, EscapesControlCharactersInNames)
{
    TempDir dir;
    fs::create_directory(dir.path() / "evil\x1b]0;owned\x07");
    CapturedRun run;
    EXPECT_EQ(run_scan(run.context, Scan{dir.path().string()}), 0);
    // This shows the row was printed in escaped form; the check below would also pass if the row
    // were missing.
    EXPECT_NE(run.out.str().find("  evil\\x1B]0;owned\\x07/\n"), std::string::npos) << run.out.str();
    EXPECT_EQ(run.out.str().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace brisklane::cli
