/*
 * Runs the snapshots command with captured output streams and checks its exit status and what
 * lands on each stream. The lister is passed in as a callable, so a test can use the real tmutil
 * one with a fake tool behind it, or a lambda that returns or throws what the case needs.
 */
#include "cli/snapshots_command.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/cli_harness.h"
#include "support/fake_tools.h"

namespace brisklane::cli {
namespace {

using fixtures::CapturedRun;

TEST(SnapshotsCommand, ListsEachSnapshotWithWhoOwnsIt)
{
    CapturedRun run;
    testing_support::FakeTools tools;
    // The heading line yields no row. The stamp 2024-01-15-103045 is shown as 2024-01-15 10:30:45,
    // while a name without a stamp is shown whole.
    tools.install("tmutil", {.stdout_text = "Snapshots for disk /:\ncom.apple.TimeMachine.2024-01-15-103045.local\n"
                                            "com.apple.os.update-ABC123\n"});
    EXPECT_EQ(run_snapshots(run.context, storage::tmutil_list_local_snapshots), 0);
    EXPECT_EQ(run.out.str(), "Local APFS snapshots\n"
                             "  2024-01-15 10:30:45  Time Machine — reclaimable in the app\n"
                             "  com.apple.os.update-ABC123  system-managed — safe to leave\n");
    EXPECT_EQ(run.err.str(), "");
}

TEST(SnapshotsCommand, NoneAndAnEmptyDisplayDate)
{
    CapturedRun none;
    EXPECT_EQ(run_snapshots(none.context, [] { return std::vector<storage::LocalSnapshot>{}; }), 0);
    EXPECT_EQ(none.out.str(), "Local APFS snapshots\n  None found.\n");

    CapturedRun unnamed;
    // With an empty display date the row falls back to the snapshot's name.
    const storage::LocalSnapshot odd{.name = "com.apple.x", .date = "", .display_date = "", .kind = "other", .system_managed = true};
    EXPECT_EQ(run_snapshots(unnamed.context, [&] { return std::vector{odd}; }), 0);
    EXPECT_EQ(unnamed.out.str(), "Local APFS snapshots\n  com.apple.x  system-managed — safe to leave\n");
}

TEST(SnapshotsCommand, FailuresGoToStandardErrorWithStatusOne)
{
    CapturedRun absent;
    testing_support::FakeTools tools;
    // A tool that cannot be started comes back as an error value, and then not even the heading is
    // printed.
    tools.remove("tmutil");
    EXPECT_EQ(run_snapshots(absent.context, storage::tmutil_list_local_snapshots), 1);
    EXPECT_EQ(absent.err.str(), "Could not list snapshots: Failed to run tmutil: No such file or directory (os error 2)\n");
    EXPECT_EQ(absent.out.str(), "");

    CapturedRun dead;
    using Listing = std::expected<std::vector<storage::LocalSnapshot>, std::string>;
    // The return type is spelled out because a lambda that only throws would deduce void. An
    // exception gets its own prefix but the same status.
    EXPECT_EQ(run_snapshots(dead.context, []() -> Listing { throw std::runtime_error("no thread"); }), 1);
    EXPECT_EQ(dead.err.str(), "Task error: no thread\n");
}

}  // namespace
}  // namespace brisklane::cli
