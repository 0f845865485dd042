#include <gtest/gtest.h>

#include "registered_commands.h"

namespace brisklane::app {
namespace {

// The bodies registered for the page, reached the way the page reaches them.
using RegisteredCommands = RegisteredCommandsTest;

TEST_F(RegisteredCommands, SharedStateCommandsReadAndWriteTheOneState)
{
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":0})"), std::make_pair(true, std::string("1")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":200})"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("get_low_disk_threshold", "{}"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":300})").first, false);
    EXPECT_EQ(state_.low_disk->percent.load(), 95) << "a refused value stores nothing";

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
    EXPECT_EQ(call("delete_trash_items", R"({"paths":[]})"), std::make_pair(true, std::string("0")));
}

using MonitorCommands = RegisteredCommandsTest;

TEST_F(MonitorCommands, SnapshotAndRankingsAnswerThisMachine)
{
    const auto [ok, text] = call("get_system_snapshot");
    ASSERT_TRUE(ok) << text;
    const Json snapshot = Json::parse(text);
    EXPECT_GT(snapshot.at("memory").at("total").get<std::uint64_t>(), 0u);
    EXPECT_FALSE(snapshot.contains("all_processes"));

    const auto top = Json::parse(call("get_top_apps").second);
    EXPECT_EQ(top.at("by_cpu").size(), 3u) << "three rows unless the page asks for more";
    EXPECT_EQ(Json::parse(call("get_top_apps", R"({"limit":0})").second).at("by_memory").size(), 1u);
    EXPECT_EQ(call("get_top_network_apps"), std::make_pair(true, std::string("[]"))) << "no per-process counters here";
    const auto sensors = Json::parse(call("get_sensors").second);
    EXPECT_TRUE(sensors.contains("fan_count"));
}

TEST_F(MonitorCommands, NotificationsWithoutACentre)
{
    EXPECT_EQ(call("get_notification_permission_status"), std::make_pair(true, std::string(R"("unavailable")")));
    EXPECT_EQ(call("request_notification_permission"), std::make_pair(true, std::string(R"("unavailable")")));
    EXPECT_EQ(call("send_test_notification"),
        std::make_pair(false, std::string(R"("notifications unavailable outside the installed app")")));
}

}  // namespace
}  // namespace brisklane::app
