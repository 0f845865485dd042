/*
 * Pins the rules that turn requested monitor settings into stored ones: thresholds are clamped,
 * unknown history periods are refused, and the metric list is cleaned before it is kept.
 */
#include <gtest/gtest.h>

#include "monitor/monitor_settings.h"

namespace brisklane::monitor {
namespace {

using core::Json;

TEST(LowDiskThreshold, ClampsToOneThroughNinetyFive)
{
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {94, 94}, {95, 95}, {96, 95}, {255, 95}};
    for (const auto& [requested, stored] : cases)
        EXPECT_EQ(clamp_low_disk_threshold(static_cast<std::uint8_t>(requested)), stored) << requested;
}

TEST(HistoryRetention, RecordsOnlyForTheOfferedPeriods)
{
    for (const int days : {30, 90, 180, 365})
        EXPECT_EQ(history_retention_from_days(days), days);
    // A period that isn't offered is refused, not moved to the nearest one: 31 gives nullopt, not
    // 30.
    for (const int days : {0, 7, 31, 366, -30})
        EXPECT_EQ(history_retention_from_days(days), std::nullopt) << days;
}

TEST(MonitorSettings, ApplyDropsRepeatsBeforeTheCutAndClampsThresholds)
{
    MonitorSettings settings;
    EXPECT_EQ(Json(monitor_settings_copy(settings)).dump(),
        R"({"cpu_threshold":0,"mem_threshold":0,"menubar_stats":false,"menubar_metrics":["cpu","memory","gpu"]})");

    // Dropping the second "cpu" leaves five names, and the cut at four removes "battery". Cutting
    // first would leave just cpu, gpu and disk.
    const auto applied = apply_monitor_settings(settings, 30, 255, true,
        std::vector<std::string>{"cpu", "cpu", "gpu", "disk", "network", "battery"});
    EXPECT_EQ(Json(applied).dump(),
        R"({"cpu_threshold":50,"mem_threshold":100,"menubar_stats":true,"menubar_metrics":["cpu","gpu","disk","network"]})");
    EXPECT_TRUE(settings.wake.load());

    // Zero means off, so it is stored as 0 and not raised to the minimum of 50.
    const auto kept = apply_monitor_settings(settings, 0, 75, false, std::nullopt);
    EXPECT_EQ(kept.menubar_metrics, (std::vector<std::string>{"cpu", "gpu", "disk", "network"})) << "no list keeps the stored one";
    EXPECT_EQ(kept.cpu_threshold, 0);
    EXPECT_EQ(kept.mem_threshold, 75);
}

}  // namespace
}  // namespace brisklane::monitor
