/*
 * Checks the text and exit status of the monitor command against hand-made readings. The command
 * takes its snapshot and health sources as callables, so each test passes lambdas returning fixed
 * values and compares what lands in the captured output and error streams. The exact figures in
 * the helpers feed the expected strings, so a change to one needs a change to the other.
 */
#include <gtest/gtest.h>

#include "cli/monitor_command.h"
#include "cli_harness.h"

namespace brisklane::cli {
namespace {

monitor::SystemSnapshot snapshot_with(std::size_t processes, bool battery, bool network)
{
    monitor::SystemSnapshot s;
    s.chip = "Test Chip";
    s.cores = 8;
    s.cpu = {20.25, 5.5, 74.25, 25.75};
    s.memory.total = 16ull << 30;
    s.memory.used = 6ull << 30;
    s.memory.used_percent = 37.5;
    s.network = {network, 1536.9, -3};
    // The text fields stay filled even when `battery` is false, so the flag alone has to keep the
    // battery line out.
    s.power = {battery, 76, "discharging", "Battery Power", {}, {}, "", {}, {}};
    for (std::size_t i = 0; i < processes; ++i)
        s.top_processes.push_back({static_cast<std::uint32_t>(100 + i), "proc" + std::to_string(i), 12.34, 1048576, 1, {}, "R"});
    return s;
}

monitor::HardwareHealth health_with(bool battery)
{
    monitor::HardwareHealth health;
    if (battery)
        health.battery = monitor::BatteryHealth{std::nullopt, 79, "Normal", monitor::HealthStatus::Degraded};
    health.disk = {"APPLE SSD AP0512Z", "Verified", "Apple Fabric", true, monitor::HealthStatus::Healthy};
    return health;
}

// Wraps the helper because run_monitor calls its health source without arguments.
const auto no_battery = [] { return health_with(false); };

TEST(MonitorCommand, PrintsTheFiguresTheFiveBusiestProcessesAndTheHardware)
{
    fixtures::CapturedRun run;
    EXPECT_EQ(run_monitor(run.context, [] { return snapshot_with(8, true, true); }, [] { return health_with(true); }), 0);
    // The inputs exercise rounding and fallbacks: 25.75 prints as 25.8 and 20.25 as 20.2, since
    // exact ties go to the even digit. The upload rate of -3 is shown as 0 B/s, a missing cycle
    // count as "?", and five of the eight processes get a row.
    EXPECT_EQ(run.out.str(),
        "System Monitor (Test Chip, 8 cores)\n"
        "  CPU       25.8%  user 20.2% · system 5.5%\n"
        "  Memory    37.5%  6.0 GB of 16.0 GB used\n"
        "  Network  ↓ 1.5 KB/s  ↑ 0 B/s\n"
        "  Battery    76%  discharging · Battery Power\n"
        "\n"
        "  Top processes\n"
        "     12.3%      1.0 MB  proc0\n"
        "     12.3%      1.0 MB  proc1\n"
        "     12.3%      1.0 MB  proc2\n"
        "     12.3%      1.0 MB  proc3\n"
        "     12.3%      1.0 MB  proc4\n"
        "\n"
        "  Hardware health\n"
        "    Battery  Degraded  ? cycles · 79% max capacity · Normal\n"
        "    Disk     Healthy  APPLE SSD AP0512Z · S.M.A.R.T. Verified\n");
    EXPECT_EQ(run.err.str(), "");
}

TEST(MonitorCommand, NoBatteryAndNoNetworkAndFewProcesses)
{
    fixtures::CapturedRun run;
    EXPECT_EQ(run_monitor(run.context, [] { return snapshot_with(2, false, false); }, no_battery), 0);
    const std::string out = run.out.str();
    EXPECT_NE(out.find("  Network  Unavailable\n"), std::string::npos);
    EXPECT_EQ(out.find("Battery"), std::string::npos) << "neither among the figures nor in the health section";
    EXPECT_NE(out.find("    Disk     Healthy"), std::string::npos);
    EXPECT_NE(out.find("proc1\n"), std::string::npos);
    EXPECT_EQ(out.find("proc2"), std::string::npos);
}

TEST(MonitorCommand, FailuresGoToStandardErrorWithStatusOne)
{
    fixtures::CapturedRun empty;
    EXPECT_EQ(run_monitor(empty.context, [] { return monitor::SystemSnapshot{}; }, no_battery), 1);
    EXPECT_EQ(empty.err.str(), "macOS did not report CPU or memory readings.\n");
    EXPECT_EQ(empty.out.str(), "");

    fixtures::CapturedRun dead;
    // The return type is spelled out because a body that just throws would be deduced as void.
    EXPECT_EQ(run_monitor(dead.context, []() -> monitor::SystemSnapshot { throw std::runtime_error("no thread"); }, no_battery), 1);
    EXPECT_EQ(dead.err.str(), "Task error: no thread\n");
}

}  // namespace
}  // namespace brisklane::cli
