/*
 * Calls the monitor, file safety and notification commands by name and compares their JSON replies
 * with the state behind them. The first tests start from an empty home and check limits, defaults
 * and the answers of the real machine. The last fixture puts a broken history file in place before
 * any command runs, then follows it from switching recording on to the event that tells the page
 * about it. That event is sent on the first pull of the history, so the order of calls in that
 * test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/app_paths.h"
#include "monitor/history_db.h"
#include "registered_commands.h"
#include "shell/fake_shell.h"

namespace brisklane::app {
namespace {

// The bodies registered for the page, reached the way the page reaches them.
using RegisteredCommands = RegisteredCommandsTest;

TEST_F(RegisteredCommands, SharedStateCommandsReadAndWriteTheOneState)
{
    // Values outside 1 to 95 are moved to the nearest limit, and the reply gives what was stored:
    // 0 becomes 1 and 200 becomes 95. 300 is refused instead.
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":0})"), std::make_pair(true, std::string("1")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":200})"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("get_low_disk_threshold", "{}"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":300})").first, false);
    EXPECT_EQ(state_.low_disk->percent.load(), 95) << "a refused value stores nothing";

    // The arguments use camelCase keys and the reply snake_case ones. A null `menubarMetrics`
    // gives the default list of cpu, memory and gpu, and a threshold of 0 is kept as 0.
    EXPECT_EQ(call("set_monitor_settings", R"({"cpuThreshold":80,"memThreshold":0,"menubarStats":true,"menubarMetrics":null})"),
        std::make_pair(true, std::string(R"({"cpu_threshold":80,"mem_threshold":0,"menubar_stats":true,"menubar_metrics":["cpu","memory","gpu"]})")));
    EXPECT_EQ(call("get_monitor_settings", "{}").second,
        R"({"cpu_threshold":80,"mem_threshold":0,"menubar_stats":true,"menubar_metrics":["cpu","memory","gpu"]})");
}

TEST_F(RegisteredCommands, FileSafetyCommandsAnswerWithTheirDefaults)
{
    EXPECT_EQ(call("get_protected_paths", "{}"), std::make_pair(true, std::string("[]")));
    EXPECT_EQ(call("list_cleanup_history", "{}"), std::make_pair(true, std::string("[]")));
    // Called as the page calls it, without dryRun: the Trash is really emptied.
    EXPECT_EQ(call("empty_trash", "{}"), std::make_pair(true, std::string(R"({"bytes_reclaimed":{"Ok":0}})")));
    // An empty list is valid input: nothing is deleted and the count is 0.
    EXPECT_EQ(call("delete_trash_items", R"({"paths":[]})"), std::make_pair(true, std::string("0")));
}

using MonitorCommands = RegisteredCommandsTest;

// These replies describe the machine running the test, so the checks keep to bounds, row counts
// and the presence of keys.
TEST_F(MonitorCommands, SnapshotAndRankingsAnswerThisMachine)
{
    const auto [ok, text] = call("get_system_snapshot");
    ASSERT_TRUE(ok) << text;
    const Json snapshot = Json::parse(text);
    EXPECT_GT(snapshot.at("memory").at("total").get<std::uint64_t>(), 0u);
    // The full process list must stay out of the reply to the page.
    EXPECT_FALSE(snapshot.contains("all_processes"));

    const auto top = Json::parse(call("get_top_apps").second);
    EXPECT_EQ(top.at("by_cpu").size(), 3u) << "three rows unless the page asks for more";
    // A limit of 0 is raised to 1, so the page still gets one row.
    EXPECT_EQ(Json::parse(call("get_top_apps", R"({"limit":0})").second).at("by_memory").size(), 1u);
    EXPECT_EQ(call("get_top_network_apps"), std::make_pair(true, std::string("[]"))) << "no per-process counters here";
    const auto sensors = Json::parse(call("get_sensors").second);
    EXPECT_TRUE(sensors.contains("fan_count"));
}

// Asking for the permission succeeds with the status "unavailable", while sending a notification
// without a centre is an error.
TEST_F(MonitorCommands, NotificationsWithoutACentre)
{
    EXPECT_EQ(call("get_notification_permission_status"), std::make_pair(true, std::string(R"("unavailable")")));
    EXPECT_EQ(call("request_notification_permission"), std::make_pair(true, std::string(R"("unavailable")")));
    EXPECT_EQ(call("send_test_notification"),
        std::make_pair(false, std::string(R"("notifications unavailable outside the installed app")")));
}

// The history commands over a history file that is no database, with a shell that records the
// events the page would receive.
class UnreadableHistoryCommands : public testing::Test {
protected:
    // `home_` is already built here, so the data folder lies in the test's home. The file has to
    // exist before the first command opens the history.
    UnreadableHistoryCommands()
    {
        const auto dir = core::app_data_dir().value();
        std::filesystem::create_directories(dir);
        // 8192 times the letter Z, so the file lacks the header that an SQLite database starts
        // with. The temporary stream closes at the end of the statement, which puts the bytes on
        // disk before a command reads them.
        std::ofstream(dir / monitor::kHistoryDbFileName, std::ios::binary) << std::string(8192, '\x5a');
    }

    std::pair<bool, std::string> call(std::string command, std::string_view args)
    {
        return call_command(dispatcher_, std::move(command), args);
    }

    // Filters by name because the shell records other events as well. It looks at all events since
    // the start of the test, so the count grows from call to call.
    std::vector<shell::EmittedEvent> set_aside_events() const
    {
        std::vector<shell::EmittedEvent> found;
        for (const auto& event : shell_.emitted())
            if (event.name == "monitor://history-set-aside")
                found.push_back(event);
        return found;
    }

    // Comes first so that the members below are built with the test's home already in place.
    testing_support::FakeHome home_;
    AppState state_;
    shell::FakeShell shell_;
    core::BlockingPool pool_;
    Dispatcher dispatcher_{state_, &shell_, pool_, make_command_registry()};
};

TEST_F(UnreadableHistoryCommands, RecordingCanBeSwitchedOnAndThePageIsToldOnce)
{
    // Switching recording on succeeds and stores the 30 days even though the existing file cannot
    // be read.
    EXPECT_EQ(call("set_monitor_history", R"({"enabled":true,"days":30})"), std::make_pair(true, std::string("null")));
    EXPECT_EQ(state_.history->retention_days, 30);
    EXPECT_TRUE(set_aside_events().empty()) << "told at the next pull of the history, by the page that pulls it";

    // The pull itself answers with an empty history and no error; the broken file is reported only
    // through the event.
    EXPECT_EQ(call("get_monitor_history", R"({"after":-1})"), std::make_pair(true, std::string("[]")));
    const auto told = set_aside_events();
    ASSERT_EQ(told.size(), 1u);
    const Json payload = Json::parse(told[0].payload_json);
    // The payload holds a bare file name, so the test joins it to the data folder. The middle part
    // of the name varies and only its two ends are compared. The file must still exist there: it
    // is kept under a new name, not deleted.
    const std::string name = payload.at("name").get<std::string>();
    EXPECT_TRUE(name.starts_with("monitor-history.unreadable-") && name.ends_with(".sqlite3")) << name;
    EXPECT_TRUE(std::filesystem::exists(core::app_data_dir().value() / name));

    // The second pull must add no event, so the total stays at the one from the first pull.
    EXPECT_EQ(call("get_monitor_history", R"({"after":-1})"), std::make_pair(true, std::string("[]")));
    EXPECT_EQ(set_aside_events().size(), 1u) << "the page was told twice";
}

}  // namespace
}  // namespace brisklane::app
