/*
 * Checks how settings values are limited and stored, first by calling the functions directly and
 * then by command name with JSON arguments. call answers a success flag with the reply as JSON
 * text, and state_ lets a test see what a command left behind. Calls within a test build on each
 * other, because stored values carry over to the next call.
 */
#include <gtest/gtest.h>

#include "registered_commands.h"

namespace brisklane::app {
namespace {

TEST(LowDiskThreshold, ClampsToOneThroughNinetyFive)
{
    // The parameter is a uint8_t, so 255 is the largest request that can arrive; 0 is raised to 1,
    // and 96 and 255 come down to 95.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {94, 94}, {95, 95}, {96, 95}, {255, 95}};
    for (const auto& [requested, stored] : cases)
        EXPECT_EQ(clamp_low_disk_threshold(static_cast<std::uint8_t>(requested)), stored) << requested;
}

TEST(HistoryRetention, RecordsOnlyForTheOfferedPeriods)
{
    for (const int days : {30, 90, 180, 365})
        EXPECT_EQ(history_retention_from_days(days), days);
    // A near miss such as 31 is not rounded to 30 but gives nullopt, and so does 0.
    for (const int days : {0, 7, 31, 366, -30})
        EXPECT_EQ(history_retention_from_days(days), std::nullopt) << days;
}

TEST(MonitorSettings, ApplyDropsRepeatsBeforeTheCutAndClampsThresholds)
{
    MonitorSettings settings;
    EXPECT_EQ(Json(monitor_settings_copy(settings)).dump(),
        R"({"cpu_threshold":0,"mem_threshold":0,"menubar_stats":false,"menubar_metrics":["cpu","memory","gpu"]})");

    // Repeats go first and the cut to four follows: the six names become cpu, gpu, disk, network,
    // battery, and battery falls off. Cutting first would leave three. The thresholds 30 and 255
    // become 50 and 100.
    const auto applied = apply_monitor_settings(settings, 30, 255, true,
        std::vector<std::string>{"cpu", "cpu", "gpu", "disk", "network", "battery"});
    EXPECT_EQ(Json(applied).dump(),
        R"({"cpu_threshold":50,"mem_threshold":100,"menubar_stats":true,"menubar_metrics":["cpu","gpu","disk","network"]})");
    EXPECT_TRUE(settings.wake.load());

    // Zero is kept as it is and not raised to 50 like the 30 above.
    const auto kept = apply_monitor_settings(settings, 0, 75, false, std::nullopt);
    EXPECT_EQ(kept.menubar_metrics, (std::vector<std::string>{"cpu", "gpu", "disk", "network"})) << "no list keeps the stored one";
    EXPECT_EQ(kept.cpu_threshold, 0);
    EXPECT_EQ(kept.mem_threshold, 75);
}

// The bodies registered for the page, reached the way the page reaches them.
using RegisteredCommands = RegisteredCommandsTest;

TEST_F(RegisteredCommands, SharedStateCommandsReadAndWriteTheOneState)
{
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":0})"), std::make_pair(true, std::string("1")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":200})"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("get_low_disk_threshold", "{}"), std::make_pair(true, std::string("95")));
    // 300 doesn't fit a u8, so it is refused as an argument, whereas 200 fits and is clamped to
    // 95.
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":300})").first, false);
    EXPECT_EQ(state_.low_disk.percent.load(), 95) << "a refused value stores nothing";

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

}  // namespace
}  // namespace brisklane::app
