/*
 * Checks how health readings become a verdict, its reasons, a memory pressure level and one
 * recommendation. The table cases build `HealthInputs` through small helpers and hand them to
 * `summarize_health`, a step that needs no hardware. Further tests cover the text parsers behind
 * the pressure level, the cache that limits hardware reads, and `build_health_summary`, which
 * gathers readings from callbacks before judging them. Clock, hardware reader and sources are
 * passed in as lambdas, so each test steers time and failures itself.
 */
#include "monitor/health_summary.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace brisklane::monitor {
namespace {

// Builds a volume from its free share: 15 percent of the default total gives exactly
// 150,000,000,000 bytes, which the boundary case at 15 relies on. The cast drops any fraction of a
// byte.
core::VolumeSpace volume(double free_percent, std::uint64_t total = 1'000'000'000'000)
{
    core::VolumeSpace v;
    v.total_bytes = total;
    v.available_bytes = static_cast<std::uint64_t>(static_cast<double>(total) * free_percent / 100.0);
    return v;
}

// The status is handed over ready-made as `Degraded`, so cases using it test how a finding is
// reported, not how 70 percent gets judged.
BatteryHealth degraded_battery()
{
    return {500, 70, "Normal", HealthStatus::Degraded};
}

// One row of the table: the inputs and everything the summary must say about them. `name` becomes
// the test's suffix, so it must be unique and hold only letters, digits and underscores.
struct SummaryCase {
    const char* name;
    HealthInputs inputs;
    const char* verdict;
    std::vector<std::string> reasons;
    const char* pressure;
    const char* title;
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// `SummaryCase`. Without it a failure would print the struct as raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }
class HealthVerdict : public testing::TestWithParam<SummaryCase> {};

TEST_P(HealthVerdict, ReasonsLevelAndRecommendation)
{
    const SummaryCase& c = GetParam();
    const auto summary = summarize_health(c.inputs);
    EXPECT_EQ(summary.verdict, c.verdict);
    EXPECT_EQ(summary.reasons, c.reasons);
    EXPECT_EQ(summary.pressure, c.pressure);
    EXPECT_EQ(summary.recommendation.title, c.title);
}

// Hardware stays at its defaults, so neither drive nor battery adds a finding. With `kernel` left
// out, the pressure level has to come from `memory_percent`.
HealthInputs inputs(double free_percent, double memory_percent, std::optional<MemoryPressure> kernel = std::nullopt,
    int thermal = 0)
{
    HealthInputs in;
    in.boot_volume = volume(free_percent);
    in.memory_used_percent = memory_percent;
    in.kernel_pressure = kernel;
    in.thermal_state = thermal;
    return in;
}

// Takes and returns the inputs by value, so that calls can be nested around `inputs()` inside the
// table.
HealthInputs with_disk(HealthInputs in, std::string smart)
{
    in.hardware.disk.smart_status = std::move(smart);
    return in;
}

HealthInputs with_battery(HealthInputs in)
{
    in.hardware.battery = degraded_battery();
    return in;
}

// With a total of 0 there is no free share to compute; the case expects no disk finding rather
// than a critical one.
HealthInputs without_volume_total()
{
    HealthInputs in;
    in.boot_volume = core::VolumeSpace{};
    return in;
}

INSTANTIATE_TEST_SUITE_P(Findings, HealthVerdict, testing::Values(
    SummaryCase{"all_well", inputs(50, 40), "good", {}, "normal", "Everything looks good"},
    SummaryCase{"critically_low_disk", inputs(4.9, 40), "poor", {"Disk space is critically low"}, "normal", "You are low on disk space"},
    SummaryCase{"low_disk", inputs(14.9, 40), "fair", {"You are low on disk space"}, "normal", "You are low on disk space"},
    SummaryCase{"fifteen_percent_is_enough", inputs(15, 40), "good", {}, "normal", "Everything looks good"},
    SummaryCase{"kernel_warn_beats_low_memory_use", inputs(50, 10, MemoryPressure::Warn), "fair", {"Memory pressure is elevated"}, "warn", "Your Mac is short on memory"},
    SummaryCase{"kernel_normal_beats_high_memory_use", inputs(50, 99, MemoryPressure::Normal), "good", {}, "normal", "Everything looks good"},
    SummaryCase{"percent_just_below_warn", inputs(50, 84.9), "good", {}, "normal", "Everything looks good"},
    SummaryCase{"percent_warn", inputs(50, 94.9), "fair", {"Memory pressure is elevated"}, "warn", "Your Mac is short on memory"},
    SummaryCase{"percent_critical", inputs(50, 95), "poor", {"Memory pressure is critical"}, "critical", "Your Mac is short on memory"},
    SummaryCase{"warming_up", inputs(50, 40, std::nullopt, 1), "fair", {"Your Mac is warming up"}, "normal", "Everything looks good"},
    SummaryCase{"running_hot", inputs(50, 40, std::nullopt, 3), "poor", {"Your Mac is running hot"}, "normal", "Everything looks good"},
    SummaryCase{"failing_drive_in_any_case", with_disk(inputs(50, 40), "FAILING"), "poor", {"Your drive reports a failing SMART status"}, "normal", "Everything looks good"},
    SummaryCase{"longer_text_with_fail", with_disk(inputs(50, 40), "Failing soon"), "good", {}, "normal", "Everything looks good"},
    SummaryCase{"disk_recommendation_wins", inputs(10, 96), "poor", {"You are low on disk space", "Memory pressure is critical"}, "critical", "You are low on disk space"},
    SummaryCase{"degraded_battery", with_battery(inputs(50, 40)), "fair", {"Battery has lost significant capacity"}, "normal", "Battery capacity is reduced"},
    SummaryCase{"volume_total_zero", without_volume_total(), "good", {}, "normal", "Everything looks good"}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

TEST(HealthVerdictText, TheDiskDetailInDecimalGigabytes)
{
    HealthInputs in;
    // 1.5 of 100 GB is 1.5 percent free, thus critical. Dividing by 1,000,000,000 gives the
    // expected 1.50; binary units would show 1.40.
    in.boot_volume = core::VolumeSpace{.total_bytes = 100'000'000'000, .available_bytes = 1'500'000'000};
    const auto summary = summarize_health(in);
    EXPECT_EQ(summary.recommendation.detail,
        "Only 1.50 GB of available storage left. Look through your clutter to free up space.");
    EXPECT_EQ(summary.recommendation.view, "junk");
    // Comparing the dumped text pins the member names and their order, which is not alphabetical,
    // as well as the defaults for pressure and heat.
    EXPECT_EQ(core::Json(summary).dump(),
        R"({"verdict":"poor","reasons":["Disk space is critically low"],"pressure":"normal","thermal":"nominal",)"
        R"("disk_available":1500000000,"disk_total":100000000000,"recommendation":{"title":"You are low on disk space",)"
        R"("detail":"Only 1.50 GB of available storage left. Look through your clutter to free up space.",)"
        R"("action_label":"Scan for Clutter","view":"junk"}})");
}

TEST(MemoryPressureReadings, KernelLevelsAndStallFigures)
{
    // The trailing newline has to be tolerated, while 0 and an empty text yield no level instead
    // of `Normal`.
    EXPECT_EQ(parse_pressure_level("2\n"), MemoryPressure::Warn);
    EXPECT_EQ(parse_pressure_level("4"), MemoryPressure::Critical);
    EXPECT_EQ(parse_pressure_level("0"), std::nullopt);
    EXPECT_EQ(parse_pressure_level(""), std::nullopt);
    // As /proc/pressure/memory prints them.
    const auto psi = [](const char* some, const char* full) {
        return parse_memory_psi(std::string("some avg10=") + some + " avg60=0.00 avg300=0.00 total=20047353\nfull avg10="
            + full + " avg60=0.00 avg300=0.00 total=10627441\n");
    };
    EXPECT_EQ(psi("0.00", "0.00"), MemoryPressure::Normal);
    EXPECT_EQ(psi("12.50", "1.00"), MemoryPressure::Warn);
    EXPECT_EQ(psi("20.00", "10.00"), MemoryPressure::Critical);
    // The `some` line alone can reach the critical level, even while `full` stays at zero.
    EXPECT_EQ(psi("55.00", "0.00"), MemoryPressure::Critical);
    EXPECT_EQ(parse_memory_psi(""), std::nullopt);
}

TEST(HardwareCache, ReusedForThreeHundredSecondsThenReadAgain)
{
    using namespace std::chrono;
    steady_clock::time_point now{};
    int reads = 0;
    // Each read puts its running number into `cycle_count`, so the value returned tells which read
    // it came from.
    HardwareHealthCache cache([&] {
        HardwareHealth health;
        health.battery = BatteryHealth{static_cast<std::uint32_t>(++reads), {}, "", HealthStatus::Unknown};
        return health;
    }, [&] { return now; });
    EXPECT_EQ(cache.get().battery->cycle_count, 1u);
    now += milliseconds(299'999);
    EXPECT_EQ(cache.get().battery->cycle_count, 1u) << "the battery changed meanwhile, the reading is kept";
    // The age is now exactly 300,000 ms, and the reading has already expired at that point.
    now += milliseconds(1);
    EXPECT_EQ(cache.get().battery->cycle_count, 2u);
    // The clock goes back to 290,000 ms while the last reading is stamped 300,000, an age of minus
    // ten seconds.
    now -= seconds(10);
    EXPECT_EQ(cache.get().battery->cycle_count, 2u) << "a reading stamped after now counts as fresh";
}

TEST(HardwareCache, ConcurrentSummariesReadTheHardwareOnce)
{
    std::atomic<int> reads = 0;
    std::atomic<bool> release = false;
    // The reader blocks until `release` is set, which holds the first read open while other
    // threads ask for the same reading.
    HardwareHealthCache cache([&] {
        ++reads;
        while (!release)
            std::this_thread::yield();
        return HardwareHealth{};
    });
    std::vector<std::thread> summaries;
    for (int i = 0; i < 4; ++i)
        summaries.emplace_back([&] { (void)cache.get(); });
    // Releasing only after a read has begun ensures that the reader is really entered before it
    // may finish.
    while (reads == 0)
        std::this_thread::yield();
    release = true;
    // The count is final only after all threads have returned; a late one could otherwise still
    // start a second read.
    for (auto& t : summaries)
        t.join();
    EXPECT_EQ(reads, 1);
}

TEST(HealthSummaryBuild, ASnapshotWithoutReadingsIsAnError)
{
    HardwareHealthCache cache([] { return HardwareHealth{}; });
    // The default snapshot carries no readings, and that alone turns the whole build into an
    // error.
    HealthSources sources{[] { return SystemSnapshot{}; }, [] { return core::VolumeSpace{}; }, [] { return std::nullopt; }};
    auto summary = build_health_summary(cache, sources);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "macOS did not report CPU or memory readings.");

    sources.snapshot = [] {
        SystemSnapshot s;
        s.memory = {.total = 100, .used = 90, .used_percent = 90};
        s.cpu = {1, 1, 98, 2};
        s.system.thermal = "Elevated";
        return s;
    };
    // A failed volume reading is not fatal, unlike a missing snapshot: the summary is still built,
    // with a disk total of 0.
    sources.boot_volume = [] { return std::expected<core::VolumeSpace, std::string>(std::unexpect, "statvfs failed"); };
    summary = build_health_summary(cache, sources);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->thermal, "fair");
    EXPECT_EQ(summary->pressure, "warn") << "no kernel level: judged from 90 % in use";
    EXPECT_EQ(summary->disk_total, 0u);
}

}  // namespace
}  // namespace brisklane::monitor
