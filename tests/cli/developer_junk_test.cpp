// dev-junk and diff print what the developer-junk finder returns; most tests hand them a fake
// finder so the listing, the preview and the failure lines can be checked exactly, and one runs
// the real finder over a fixture home.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/dev_junk_command.h"
#include "cli/diff_command.h"
#include "cli_harness.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/dev_junk_home.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/git_repo.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;

// Builds one row by hand. The name is the last component of the path, so "/p/node_modules/3" is
// named "3". The path is plain text here and need not exist on disk; targets stay empty unless a
// test passes them, which only the test that really moves files does.
junk::JunkItem item(const std::string& path, std::uint64_t size, bool safe, std::vector<fs::path> targets = {})
{
    junk::JunkItem result;
    result.path = path;
    result.name = fs::path(path).filename().string();
    result.size = size;
    result.safe_default = safe;
    result.targets = std::move(targets);
    return result;
}

// Sums the total from the items, so a test states each size once and the heading cannot disagree
// with the rows. Each category gets the NodeJunk id, those labelled Docker or Python too, so tests
// built on this can tell categories apart by label only.
junk::JunkCategory category(const std::string& label, std::vector<junk::JunkItem> items)
{
    junk::JunkCategory result;
    result.id = junk::JunkCategoryId::NodeJunk;
    result.label = label;
    result.items = std::move(items);
    // Reads result.items, not the parameter: items has been moved from by now, and summing over it
    // could give 0.
    for (const auto& i : result.items)
        result.total_size += i.size;
    return result;
}

// The lambda holds its own copy of the categories and returns a fresh copy per call, so the finder
// outlives the argument and can be called more than once. The return type is spelled out so that
// the plain vector becomes a successful std::expected.
DeveloperJunkFinder finding(std::vector<junk::JunkCategory> categories)
{
    return [categories]() -> std::expected<std::vector<junk::JunkCategory>, std::string> { return categories; };
}

TEST(DevJunk, ListsEveryItemOfALongCategory)
{
    std::vector<junk::JunkItem> items;
    // Even numbers are safe, so 6 of the 12 items are: 12 × 2048 = 24576 bytes gives the 24.0 KB
    // total and 6 × 2048 = 12288 bytes the 12.0 KB that may be cleaned.
    for (int i = 0; i < 12; ++i)
        items.push_back(item("/p/node_modules/" + std::to_string(i), 2048, i % 2 == 0));
    CapturedRun run;
    run.context.find_developer_junk = finding({category("Node.js", items)});

    EXPECT_EQ(run_dev_junk(run.context, DevJunk{false}), 0);
    const std::string out = run.out.str();
    EXPECT_TRUE(out.starts_with("Developer Junk\n\n  Node.js (24.0 KB)\n    ✓     2.0 KB  /p/node_modules/0\n"
                                "    !     2.0 KB  /p/node_modules/1\n"))
        << out;
    // The twelfth item must have its own row, and the word "more" may not occur, which rules out a
    // shortened list closed by a line such as "2 more".
    EXPECT_NE(out.find("/p/node_modules/11\n"), std::string::npos);
    EXPECT_EQ(out.find("more"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n  12 items, 24.0 KB total (12.0 KB safe-to-clean)\n"
                              "  DRY RUN — nothing was deleted. Re-run with --apply to clean safe items.\n"))
        << out;
    EXPECT_EQ(run.err.str(), "");
}

TEST(DevJunk, ReportsAnEmptyResultAsClean)
{
    // Apply is set on purpose: with nothing found, the exact match shows that neither a totals
    // line nor a line about cleaning follows.
    CapturedRun run;
    run.context.find_developer_junk = finding({});
    EXPECT_EQ(run_dev_junk(run.context, DevJunk{true}), 0);
    EXPECT_EQ(run.out.str(), "Developer Junk\n  Nothing found — your dev caches are clean.\n");
}

TEST(DevJunk, ApplyWithNothingSafeCallsNoCleanup)
{
    // The fake home gives the last check a place to look: a cleanup would record its session under
    // this home's app data, so a missing history directory shows that none was started.
    testing_support::FakeHome home;
    CapturedRun run;
    run.context.find_developer_junk = finding({category("Docker", {item("/var/lib/x", 4096, false)})});
    EXPECT_EQ(run_dev_junk(run.context, DevJunk{true}), 0);
    EXPECT_TRUE(run.out.str().ends_with("  No safe-to-clean items to apply.\n")) << run.out.str();
    EXPECT_FALSE(fs::exists(home.app_data() / "history"));
}

// The item's own path is a label; what the engine removes are its targets.
TEST(DevJunk, ApplyCleansTargetsAndRecordsTheSession)
{
    // The item's path is the build folder, but its targets are the two files in it. 4096 + 8192 =
    // 12288 bytes, the 12.0 KB in the closing line. The folder itself has to survive, which would
    // fail if the path were removed in place of the targets.
    testing_support::FakeHome home;
    const auto shown = home.make_dir("Projects/app/build");
    const auto first = home.write_sized("Projects/app/build/a.o", 4096);
    const auto second = home.write_sized("Projects/app/build/b.o", 8192);
    CapturedRun run;
    run.context.find_developer_junk =
        finding({category("Build Artifacts", {item(shown.string(), 12288, true, {first, second})})});

    EXPECT_EQ(run_dev_junk(run.context, DevJunk{true}), 0) << run.err.str();
    EXPECT_TRUE(run.out.str().ends_with("  Cleaned 12.0 KB — moved to Trash (recoverable).\n")) << run.out.str();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(shown));

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().cleanup_type, "cli_dev_junk");
    std::vector<std::string> recorded;
    for (const auto& file : sessions->front().deleted_files)
        recorded.push_back(file.original_path);
    // Sorted because the order in which files are recorded is not part of the check; a.o comes
    // before b.o, so the expected list is already in sorted order.
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{first.string(), second.string()}));
}

// The name serves twice, as the suffix of the test's name and as the printed form of the
// parameter, so it must be unique in the suite and hold only letters, digits and underscores. The
// error is the whole of stderr, newline included.
struct FinderFailureCase {
    const char* name;
    DeveloperJunkFinder finder;
    const char* error;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const FinderFailureCase& c, std::ostream* os) { *os << c.name; }
class DeveloperJunkFailure : public ::testing::TestWithParam<FinderFailureCase> {};

// Both commands print only the one failure line: the header comes after a successful scan.
TEST_P(DeveloperJunkFailure, PrintsOneLineAndFails)
{
    // Each command gets a fresh CapturedRun, so the second is not judged by output of the first.
    // Going through cli_run also covers the finder that throws: the exception has to end as a line
    // on stderr and status 1, not escape to the caller.
    for (const char* word : {"dev-junk", "diff"}) {
        SCOPED_TRACE(word);
        CapturedRun run;
        run.context.find_developer_junk = GetParam().finder;
        EXPECT_EQ(cli_run(run.context, {word}), 1);
        EXPECT_EQ(run.out.str(), "");
        EXPECT_EQ(run.err.str(), GetParam().error);
    }
}

// The finder can fail in two ways, with distinct prefixes: a returned message is reported as a
// failed scan, a thrown exception as a task error.
INSTANTIATE_TEST_SUITE_P(Finders, DeveloperJunkFailure, ::testing::Values(
    FinderFailureCase{"returns_a_message",
        []() -> std::expected<std::vector<junk::JunkCategory>, std::string> {
            return std::unexpected(std::string("HOME environment variable is not set"));
        },
        "Developer junk scan failed: HOME environment variable is not set\n"},
    FinderFailureCase{"task_dies",
        []() -> std::expected<std::vector<junk::JunkCategory>, std::string> { throw std::runtime_error("boom"); },
        "Task error: boom\n"}),
    [](const ::testing::TestParamInfo<FinderFailureCase>& info) { return std::string(info.param.name); });

// The safe rows of both categories come first and the preserved row last, although /p/b is found
// before /p/venv. Only removed items count: 1536 + 2048 = 3584 bytes, shown as 3.5 KB in 2 files;
// the 1024 preserved bytes are left out.
TEST(Diff, PreviewsSafeItemsAsRemovedAndKeepsTheRest)
{
    CapturedRun run;
    run.context.find_developer_junk = finding({
        category("Node.js", {item("/p/a/node_modules", 1536, true), item("/p/b/node_modules", 1024, false)}),
        category("Python", {item("/p/venv", 2048, true)}),
    });
    EXPECT_EQ(run_diff(run.context), 0);
    EXPECT_EQ(run.out.str(),
              "--- a/disk (current)\n"
              "+++ b/disk (after cleanup, DRY RUN)\n"
              "- /p/a/node_modules [1.5 KB]\n"
              "- /p/venv [2.0 KB]\n"
              "  /p/b/node_modules [1.0 KB] (preserved — risky, not auto-selected)\n"
              "\n"
              "2 files changed, -3.5 KB space reclaimed (DRY RUN)\n");
}

// Unlike dev-junk, diff has no special text for an empty result: both header lines stay and the
// summary counts zero files and 0 B.
TEST(Diff, WithNothingFoundPrintsAnEmptyPreview)
{
    CapturedRun run;
    run.context.find_developer_junk = finding({});
    EXPECT_EQ(run_diff(run.context), 0);
    EXPECT_EQ(run.out.str(), "--- a/disk (current)\n+++ b/disk (after cleanup, DRY RUN)\n\n"
                             "0 files changed, -0 B space reclaimed (DRY RUN)\n");
}

// The library's own finder over a home with projects of several kinds: each item listed once
// with its size, the safe ones moved under one session, and that session restored.
TEST(DevJunk, CleansAFixtureHomeRestorably)
{
    testing_support::DevJunkFixtureHome fixture;
    testing_support::FakeTools tools;
    // pgrep exits with 1 when no process matches, so a check that relies on it sees nothing
    // running, whatever is open on the machine that runs the test.
    tools.install("pgrep", {.exit_code = 1});
    const fs::path h = fixture.home();
    // These seven and the three in kept make up the "10 items" expected below, so a new kind of
    // project in the fixture needs an entry in one of the lists and a new count.
    const std::vector<fs::path> safe{h / "Developer/engine/target", h / "Developer/webapp/dist", h / "Developer/tool/build",
                                     h / ".npm/_cacache", h / "Library/Containers/com.docker.docker/Data/log",
                                     h / "Library/Developer/Xcode/DerivedData/App-abc", h / "Developer/script/__pycache__"};
    const std::vector<fs::path> kept{h / "Developer/tool/.venv", h / "Developer/webapp/node_modules",
                                     h / "Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"};

    CapturedRun listing;
    ASSERT_EQ(cli_run(listing.context, {"dev-junk"}), 0) << listing.err.str();
    const std::string out = listing.out.str();
    // Every path on one row of its own, marked by whether it is cleaned without asking.
    const auto expect_one_row = [&out](const fs::path& path, std::string_view mark) {
        // The two spaces before and the newline after the path make it match as a whole: a row for
        // something inside the folder, or for a longer path that ends the same way, is not taken
        // for it.
        const std::string ending = "  " + path.string() + "\n";
        const auto at = out.find(ending);
        ASSERT_NE(at, std::string::npos) << path << " is not listed";
        EXPECT_EQ(out.find(ending, at + 1), std::string::npos) << path << " is listed twice";
        const auto line = out.rfind('\n', at) + 1;
        // Lengths are in bytes: "✓" takes three in UTF-8 and "!" one, so the mark's own size
        // decides how much of the row is compared.
        EXPECT_EQ(out.substr(line, 4 + mark.size()), "    " + std::string(mark)) << out.substr(line, at - line);
    };
    for (const fs::path& path : safe)
        expect_one_row(path, "✓");
    for (const fs::path& path : kept)
        expect_one_row(path, "!");
    EXPECT_NE(out.find("  10 items, "), std::string::npos) << out;
    EXPECT_EQ(out.find(h.string() + "/dev/"), std::string::npos) << "the linked root adds nothing";

    // Runs after the listing on the same home, so it also shows that the plain dev-junk run left
    // the safe items in place: each must have been there to be recorded and restored below.
    CapturedRun apply;
    ASSERT_EQ(cli_run(apply.context, {"dev-junk", "--apply"}), 0) << apply.err.str();
    for (const fs::path& path : safe)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().cleanup_type, "cli_dev_junk");
    EXPECT_EQ(sessions->front().deleted_files.size(), safe.size());

    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, safe.size());
    for (const fs::path& path : safe)
        EXPECT_TRUE(fs::exists(path)) << path;
}

// What --apply moves must leave every repository as git last saw it: the build folders that
// hold committed files stay, the one that holds none goes.
TEST(DevJunk, ApplyLeavesEveryRepositoryClean)
{
    const testing_support::TrackedBuildFoldersHome fixture;
    testing_support::FakeTools tools;
    tools.install("pgrep", {.exit_code = 1});

    CapturedRun apply;
    ASSERT_EQ(cli_run(apply.context, {"dev-junk", "--apply"}), 0) << apply.err.str();
    EXPECT_FALSE(fs::exists(fixture.home() / "Developer/clean/target")) << apply.out.str();
    // A committed file that was moved away would show up in git status as deleted, so an empty
    // status for each repository proves that no tracked file went.
    for (const fs::path& repo : fixture.repositories())
        EXPECT_EQ(testing_support::git_status(repo), "") << repo;
    EXPECT_TRUE(fs::exists(fixture.home() / "Developer/site/dist/index.js")) << "a repository is never build output";
}

}  // namespace
}  // namespace brisklane::cli
