#include "maintenance/maintenance_tasks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "maintenance/mail_index.h"
#include "platform/tool_table_testing.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedToolOverride;
using testing_support::FakeToolSpec;

const FakeToolSpec kRan{};
// A dismissal and a failure share exit code 1, so only the text with -128 tells them apart: the
// first becomes a "cancelled" record, the second an error.
const FakeToolSpec kDismissed{.stderr_text = "execution error: User canceled. (-128)\n", .exit_code = 1};
const FakeToolSpec kFailed{.stderr_text = "tmutil: no snapshots\n", .exit_code = 1};

// One task with the answer of osascript. Either `json` or `error` is set, and a null `logged`
// means the log must stay empty.
struct TaskCase {
    const char* name;
    MaintenanceTask task;
    FakeToolSpec osascript;
    const char* json;     // the record, or nullptr for the error below
    const char* error;
    const char* logged;   // the action-log line without its time, or nullptr
};
void PrintTo(const TaskCase& c, std::ostream* os) { *os << c.name; }
class MaintenanceCommand : public testing::TestWithParam<TaskCase> {};

// A log that was never created reads as an empty string, because a stream that failed to open is
// at its end at once. Comparing with "" therefore covers both a missing and an empty file.
std::string action_log(const testing_support::FakeHome& home)
{
    std::ifstream in(home.app_data() / "actions.jsonl");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(MaintenanceCommand, AnswersItsRecordAndLogsWhatRan)
{
    const TaskCase& c = GetParam();
    testing_support::FakeHome home;
    testing_support::TempDir root;  // no helper installed below it, so every task prompts
    testing_support::FakeTools tools;
    tools.install("osascript", c.osascript);
    tools.install("sudo", {});
    ScopedToolOverride dscacheutil("dscacheutil", "/usr/bin/dscacheutil"), killall("killall", "/usr/bin/killall"),
        purge("purge", "/usr/sbin/purge"), tmutil("tmutil", "/usr/bin/tmutil"), mdutil("mdutil", "/usr/bin/mdutil");

    auto result = run_maintenance_command(c.task, helper_paths(root.path()));
    if (c.json) {
        ASSERT_TRUE(result) << result.error();
        // The whole dump is compared, so the names and order of the keys are fixed along with the
        // texts.
        EXPECT_EQ(core::Json(*result).dump(), c.json);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    const std::string log = action_log(home);
    // A search rather than a comparison, since the logged line goes on after the expected text's
    // last comma with its time.
    if (c.logged)
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    else
        EXPECT_EQ(log, "");
    // One prompt also when it was dismissed or the command failed: a task doesn't ask a second
    // time.
    EXPECT_EQ(tools.calls("osascript").size(), 1u);
}

// Logging differs by task. Purging memory is logged when it ran but not when dismissed, clearing
// purgeable space is logged even when dismissed, and a failed command, a DNS flush and a Spotlight
// rebuild leave no line.
INSTANTIATE_TEST_SUITE_P(Tasks, MaintenanceCommand, testing::Values(
    TaskCase{"flush_dns", MaintenanceTask::FlushDns, kRan,
        R"({"task":"flush-dns","status":"ok","message":"DNS cache flushed. New lookups will use fresh records."})", nullptr, nullptr},
    TaskCase{"purge_ran", MaintenanceTask::PurgeMemory, kRan,
        R"({"task":"purge-memory","status":"ok","message":"Inactive memory purged."})", nullptr,
        R"({"action":"purge_memory","detail":"Freed inactive memory",)"},
    TaskCase{"purge_dismissed", MaintenanceTask::PurgeMemory, kDismissed,
        R"({"task":"purge-memory","status":"cancelled","message":"Cancelled — no changes were made."})", nullptr, nullptr},
    TaskCase{"purgeable_dismissed", MaintenanceTask::ClearPurgeable, kDismissed,
        R"({"task":"clear-purgeable","status":"cancelled","message":"Cancelled — no changes were made."})", nullptr,
        R"({"action":"clear_purgeable","detail":"Cancelled — no changes were made.",)"},
    TaskCase{"purgeable_failed", MaintenanceTask::ClearPurgeable, kFailed, nullptr, "Command failed: tmutil: no snapshots", nullptr},
    TaskCase{"spotlight", MaintenanceTask::RebuildSpotlight, kRan,
        R"({"task":"rebuild-spotlight","status":"ok","message":"Spotlight index erased. macOS will re-index in the background over the next while."})",
        nullptr, nullptr}),
    [](const testing::TestParamInfo<TaskCase>& info) { return info.param.name; });

TEST(MaintenanceCommandHelper, TheInstalledHelperFlushesWithoutAPrompt)
{
    testing_support::FakeHome home;
    testing_support::TempDir root;
    const HelperPaths paths = helper_paths(root.path());
    fs::create_directories(paths.helper_dir);
    std::ofstream(paths.helper_script) << "#!/bin/sh\n";
    testing_support::FakeTools tools;
    tools.install("sudo", {});
    tools.install("osascript", {});
    auto result = run_maintenance_command(MaintenanceTask::FlushDns, paths);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->cancelled);
    EXPECT_TRUE(tools.calls("osascript").empty());
    // If sudo was not called, at(0) throws and the test fails instead of reading past the end.
    EXPECT_EQ(tools.calls("sudo").at(0).argv.back(), "flush");
    EXPECT_EQ(action_log(home), "");
}

// Mail's index below a fixture home, with pgrep answering whether Mail runs.
class MailReset : public testing::Test {
protected:
    // pgrep exits with 1 when no process matches, so Mail counts as closed unless a test says
    // otherwise.
    MailReset() { tools.install("pgrep", {.exit_code = 1}); }
    // Creates one file in the MailData folder of the given version and returns its path, so tests
    // can follow the file afterwards.
    fs::path index(const char* version, const char* name) const
    {
        return home.write_text(fs::path("Library/Mail") / version / "MailData" / name, "index");
    }
    testing_support::FakeHome home;
    testing_support::FakeTools tools;
};

TEST_F(MailReset, MovesEveryIndexFileToTheTrashInPathOrder)
{
    const auto wal = index("V10", "Envelope Index-wal");
    const auto main = index("V10", "Envelope Index");
    const auto other = index("V9", "Envelope Index");
    const auto kept = index("V10", "Backup of Envelope Index");
    // The order is that of the path text, not of version numbers: "V10" comes before "V9" because
    // '1' sorts before '9', and "Envelope Index" comes before "Envelope Index-wal" as its prefix.
    // The backup is left out, although its name contains the index's name, because it doesn't
    // start with it.
    EXPECT_EQ(find_mail_index_files(home.path()), (std::vector<fs::path>{main, wal, other}));
    auto result = reset_mail_index();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "Mail index reset. Open Mail and it will rebuild its search index.");
    EXPECT_FALSE(fs::exists(main) || fs::exists(wal) || fs::exists(other));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(home.trash() / "Envelope Index-wal"));
    // With -x the whole process name has to match, so other processes with "Mail" in their names
    // don't block the reset.
    EXPECT_EQ(tools.calls("pgrep").at(0).argv, (std::vector<std::string>{"-x", "Mail"}));
}

TEST_F(MailReset, RefusesWhileMailRunsAndSaysWhenThereIsNoIndex)
{
    const auto main = index("V10", "Envelope Index");
    // A match: pgrep prints a process id and exits with 0. The index must then stay where it is.
    tools.install("pgrep", {.stdout_text = "412\n"});
    auto running = reset_mail_index();
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error(), "Quit Mail first, then try again.");
    EXPECT_TRUE(fs::exists(main));

    tools.install("pgrep", {.exit_code = 1});
    // The folder remains without an index. Finding nothing to move is an error, not a success that
    // moved no files.
    fs::remove(main);
    home.make_dir("Library/Mail/V10/MailData");
    auto none = reset_mail_index();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No Mail index found. Mail may be unused, or Brisklane needs Full Disk Access.");

    // Removes HOME for the rest of the test. Mail still counts as closed here, so the message can
    // only be about the missing home, which is told apart from a missing index.
    testing_support::ScopedHome unset(std::nullopt);
    auto no_home = reset_mail_index();
    ASSERT_FALSE(no_home);
    EXPECT_EQ(no_home.error(), "HOME not set");
}

}  // namespace
}  // namespace brisklane::maintenance
