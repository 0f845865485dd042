/*
 * Searches a fake home folder by name and checks which rows come back. Most tests call
 * search_home_files directly with a cancel flag and a check that accepts every row, so they see
 * matching and walking alone. Two tests go through search_files, which finds the home folder
 * itself and applies the real guard. One test races the search against a folder that keeps turning
 * into a link.
 */
#include "storage/file_search.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_home.h"
#include "support/link_flipper.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_text_file;

// Lets every match through, so a missing row is the doing of the search and not of the guard.
const OfferCheck allow_all = [](const std::string&) { return true; };

std::vector<std::string> names(const std::vector<FileItem>& items)
{
    std::vector<std::string> out;
    for (const FileItem& i : items)
        out.push_back(i.name);
    // Sorted so that the comparisons do not depend on the order in which folders are walked.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SearchFiles, MatchesNamesButStaysOutOfHiddenAndBulkyFolders)
{
    const FakeHome home;
    write_text_file(home.path() / ".env-report", "x");
    write_text_file(home.path() / ".config" / "report.txt", "x");
    write_text_file(home.path() / "Library" / "Caches" / "report-cache", "x");
    write_text_file(home.path() / "code" / "node_modules" / "report.js", "x");
    write_text_file(home.path() / "Work" / "Q3 Report.pdf", "x");
    fs::create_directories(home.path() / "REPORTS" / "myreport");

    const std::atomic<bool> never{false};
    // The query is trimmed and matched without regard to case. The hidden file ".env-report" is
    // found while the content of ".config" is not, and "myreport" shows that a folder that matched
    // is still entered. The expected list is in byte order, capitals before small letters.
    EXPECT_EQ(names(search_home_files(home.path(), "  report\t", never, allow_all)),
        (std::vector<std::string>{".env-report", "Q3 Report.pdf", "REPORTS", "myreport"}));
}

// A folder swapped for a link between its listing and its opening must not lead the search
// out of the home folder: nothing of the link's target is ever found.
TEST(SearchFiles, NeverFollowsAFolderSwappedForALink)
{
    const FakeHome home;
    const testing_support::TempDir outside;
    write_text_file(outside.path() / "secret-match.txt", "x");
    write_text_file(home.path() / "box" / "plain.txt", "x");
    // Many folders before the box keep the time between listing and opening it long.
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int i = 0; i < 200; ++i)
        fs::create_directories(home.path() / fmt::format("d{}", i));

    const std::atomic<bool> never{false};
    const testing_support::LinkFlipper flipper(home.path() / "box", outside.path());
    // The swap cannot be timed to fall between listing and opening, so many rounds give it many
    // chances.
    for (int round = 0; round < 300; ++round)
        for (const FileItem& row : search_home_files(home.path(), "secret", never, allow_all))
            FAIL() << "followed the link to " << row.path << " after " << flipper.flips() << " swaps";
}

TEST(SearchFiles, BlankQueryFindsNothing)
{
    const FakeHome home;
    const std::atomic<bool> never{false};
    // U+3000, the ideographic space, is trimmed like an ordinary one. What remains is empty, and
    // an empty text is contained in every name.
    EXPECT_TRUE(search_home_files(home.path(), " \u3000 ", never, allow_all).empty());
}

TEST(SearchFiles, StopsAtTheRowLimit)
{
    const FakeHome home;
    for (int i = 0; i < 300; ++i)
        write_text_file(home.path() / "many" / ("match" + std::to_string(i)), "");
    const std::atomic<bool> never{false};
    // Needs more matching files than the limit, so raising kSearchRowLimit past 300 calls for more
    // files above.
    EXPECT_EQ(search_home_files(home.path(), "match", never, allow_all).size(), kSearchRowLimit);
}

TEST(SearchFiles, GuardDropsHomeFoldersButNotTheirContents)
{
    const FakeHome home;
    write_text_file(home.path() / "Documents" / "documents-list.txt", "x");
    auto rows = search_files("documents", std::nullopt);
    ASSERT_TRUE(rows) << rows.error();
    // The folder "Documents" matches the query as well, but the guard drops its row; the file
    // inside shows that the folder was still searched.
    EXPECT_EQ(names(*rows), std::vector<std::string>{"documents-list.txt"});
}

TEST(SearchFiles, CancelledSearchKeepsWhatItFound)
{
    const FakeHome home;
    write_text_file(home.path() / "found", "");
    for (int i = 0; i < 100; ++i)
        write_text_file(home.path() / "deep" / std::to_string(i) / "found", "");
    const std::atomic<bool> raised{true};
    const auto rows = search_home_files(home.path(), "found", raised, allow_all);
    EXPECT_FALSE(rows.empty()) << "the first folders are listed before the flag is read";
    // The tree holds 101 matches, one at the top and 100 below "deep", so fewer rows prove that
    // the raised flag cut the walk short.
    EXPECT_LT(rows.size(), 101u);
}

TEST(SearchFiles, MissingHomeIsAnError)
{
    const testing_support::ScopedHome unset(std::nullopt);
    auto rows = search_files("x", std::nullopt);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), "Could not determine home directory");
}

}  // namespace
}  // namespace brisklane::storage
