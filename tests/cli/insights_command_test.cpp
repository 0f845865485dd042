/*
 * Checks the insights summary at three levels: a full run over a home with files of known size and
 * age, the printing of a report put together by hand, and a run that fails because there is no
 * home. The full run compares the whole output, so each fixture file must fall into exactly the
 * rows it was made for, and a new file changes several expected numbers.
 */
#include "cli/insights_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "cli_harness.h"
#include "support/fake_home.h"

namespace brisklane::cli {
namespace {

using fixtures::CapturedRun;
using testing_support::FakeHome;
using testing_support::ScopedHome;
using testing_support::set_mtime;
using testing_support::write_file_of_size;

// Seconds since the epoch, with each day taken as 86400 seconds: 400 days ago is 34560000 seconds
// before now. Counting from the current time keeps the ages right whenever the test runs.
std::int64_t days_ago(int days)
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now - static_cast<std::int64_t>(days) * 86400;
}

// Each old file counts only in the highest age row it reaches: 400 days under one year, 200 days
// under six months. The film is exactly 50 MB and still counts as large. The reclaimable sum is
// duplicates, caches and logs, 200 KB + 3 MB + 512 KB, about 3.7 MB; stale and large files are not
// in it.
TEST(InsightsCommand, PrintsTheSummaryOfAFixtureHome)
{
    FakeHome home;
    write_file_of_size(home.path() / "Documents/report.pdf", 204800);
    write_file_of_size(home.path() / "Desktop/report copy.pdf", 204800);
    write_file_of_size(home.path() / "Movies/film.mov", 52428800);
    write_file_of_size(home.path() / "Documents/old-notes.txt", 2097152);
    set_mtime(home.path() / "Documents/old-notes.txt", days_ago(400));
    write_file_of_size(home.path() / "Documents/last-spring.txt", 1048576);
    set_mtime(home.path() / "Documents/last-spring.txt", days_ago(200));
    write_file_of_size(home.path() / "Library/Caches/com.example.editor/cache.db", 3145728);
    write_file_of_size(home.path() / "Library/Logs/editor.log", 524288);

    CapturedRun run;
    // A folder that does not exist, so applications installed on the machine cannot influence the
    // result.
    run.context.applications_root = home.path() / "no-applications";
    EXPECT_EQ(run_insights(run.context), 0) << run.err.str();
    EXPECT_EQ(run.out.str(),
              "Analyzing your home folder (this can take a minute)…\n"
              "\n"
              "Storage Insights\n"
              "  Duplicates                  1    200.0 KB\n"
              "  Duplicates by samples       0         0 B\n"
              "  Stale > 3 months            0         0 B\n"
              "  Stale > 6 months            1      1.0 MB\n"
              "  Stale > 1 year              1      2.0 MB\n"
              "  Caches                      1      3.0 MB\n"
              "  Logs                        1    512.0 KB\n"
              "  Large files (>50 MB)        1     50.0 MB\n"
              "\n"
              "  Safely reclaimable: 3.7 MB\n"
              "  Read-only. Use `jvq junk --apply` or `jvq duplicates` to act on it.\n");
    EXPECT_EQ(run.err.str(), "");
}

// Each count stands beside its own size: a group matched by samples, whose bytes are not
// claimed, is counted on its own row; files the comparison could not read are named.
TEST(InsightsCommand, CountsGroupsMatchedBySamplesOnTheirOwnRow)
{
    FakeHome home;
    const auto group = [&home](const std::string& folder, std::uint64_t size, bool verified) {
        const auto file = [&](const char* name) {
            return duplicates::DuplicateFile{.path = (home.path() / folder / name).string(), .name = name, .size = size, .reclaimable = size};
        };
        return duplicates::DuplicateGroup{.hash = folder, .size = size, .original = file("a.bin"), .duplicates = {file("b.bin")},
                                          .wasted_space = size, .verified = verified};
    };
    // 70000000 bytes are 66.8 MB and belong to the unverified group, 1048576 bytes are 1.0 MB and
    // belong to the verified one. Were the two mixed, the first row would show 2 groups.
    insights::StorageInsights report = insights::aggregate_insights(
        {group("Movies", 70000000, false), group("Documents", 1048576, true)}, {}, {}, {});
    // Set on the finished report, since the groups passed in say nothing about files that could
    // not be read.
    report.duplicate_unread_files = 3;
    std::ostringstream out;
    print_insights(out, report);
    const std::string text = out.str();
    EXPECT_NE(text.find("  Duplicates                  1      1.0 MB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Duplicates by samples       1     66.8 MB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  3 files could not be read, so copies among them are missing from the duplicates.\n"), std::string::npos) << text;
}

TEST(InsightsCommand, FailsWithTheAnalysisMessage)
{
    // Removes HOME for the length of the test. The opening line is printed before the analysis
    // starts, so it is on stdout even though the run fails.
    ScopedHome unset(std::nullopt);
    CapturedRun run;
    EXPECT_EQ(run_insights(run.context), 1);
    EXPECT_EQ(run.out.str(), "Analyzing your home folder (this can take a minute)…\n");
    EXPECT_EQ(run.err.str(), "Insights failed: HOME environment variable is not set\n");
}

}  // namespace
}  // namespace brisklane::cli
