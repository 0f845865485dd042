/*
 * Feeds hand-written output of macOS command-line tools to the text parsers and checks the figures
 * they return. Each parser takes text and returns values, so the tests run no tool and share only
 * the vm_stat listing. Much of the coverage is for input that is missing, malformed or out of
 * range, where the result is zero, an empty text, an empty optional or a dropped row, depending on
 * the field.
 */
#include <gtest/gtest.h>

#include "monitor/snapshot_text.h"

namespace brisklane::monitor {
namespace {

// Hand-written in the layout `vm_stat` prints (labels, padding, a final period).
constexpr std::string_view vm_stat_listing = R"(Mach Virtual Memory Statistics: (page size of 16384 bytes)
Pages free:                               10000.
Pages active:                            200000.
Pages inactive:                          190000.
Pages speculative:                         2000.
Pages throttled:                              0.
Pages wired down:                         50000.
Pages purgeable:                           1000.
"Translation faults":                 123456789.
File-backed pages:                        80000.
Anonymous pages:                         300000.
Pages occupied by compressor:             40000.
)";

TEST(VmStat, MemoryFiguresFromPagesTimesPageSize)
{
    constexpr std::uint64_t page = 16384;
    const auto m = memory_from_vm_stat(vm_stat_listing, 32ull << 30, page);
    EXPECT_EQ(m.free, 12000 * page);
    EXPECT_EQ(m.wired, 50000 * page);
    EXPECT_EQ(m.compressed, 40000 * page);
    EXPECT_EQ(m.cached, 80000 * page);
    EXPECT_EQ(m.app, 299000 * page);
    EXPECT_EQ(m.used, (299000 + 50000 + 40000) * page);
    EXPECT_DOUBLE_EQ(m.used_percent, static_cast<double>(m.used) / static_cast<double>(32ull << 30) * 100);

    // 5 - 9 in unsigned arithmetic would wrap to almost 2^64, so the result has to stop at 0.
    const auto purgeable_above = memory_from_vm_stat("Anonymous pages: 5.\nPages purgeable: 9.\n", 1 << 20, page);
    EXPECT_EQ(purgeable_above.app, 0u) << "no wrapped number";
    const auto failed = memory_from_vm_stat("", 1 << 20, page);
    EXPECT_EQ(failed.used, 0u);
    EXPECT_EQ(failed.used_percent, 0.0);
}

// pmset is the tool's text; the other members are what parse_power must make of it with an empty
// ioreg listing.
struct PowerCase {
    const char* name;
    const char* pmset;
    bool has_battery;
    int percent;
    const char* state;
    const char* summary;
};
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }
class PmsetBattery : public testing::TestWithParam<PowerCase> {};

// The summary is the part after the state, with the trailing "present: true" removed. If nothing
// else is left, as in "90%; charging; present: true", the capitalised state takes its place. For
// "AC attached; not charging" the state is "not charging", not the attachment. Without a battery
// line the fields stay 0 or empty.
TEST_P(PmsetBattery, ReadsPercentStateAndSummary)
{
    const auto& c = GetParam();
    const auto power = parse_power(c.pmset, "");
    EXPECT_EQ(power.has_battery, c.has_battery);
    EXPECT_EQ(power.percent, c.percent);
    EXPECT_EQ(power.state, c.state);
    EXPECT_EQ(power.summary, c.summary);
}

// Hand-written in the format of `pmset -g batt`.
INSTANTIATE_TEST_SUITE_P(Lines, PmsetBattery, testing::Values(
    PowerCase{"charging_with_time", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t57%; charging; 2:13 remaining present: true\n",
        true, 57, "charging", "2:13 remaining"},
    PowerCase{"attached_not_charging", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t80%; AC attached; not charging present: true\n",
        true, 80, "not charging", "not charging"},
    PowerCase{"only_present_flag", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t90%; charging; present: true\n",
        true, 90, "charging", "Charging"},
    PowerCase{"discharging", "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t45%; discharging; 4:01 remaining present: true\n",
        true, 45, "discharging", "4:01 remaining"},
    PowerCase{"charged", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t100%; charged; 0:00 remaining present: true\n",
        true, 100, "charged", "0:00 remaining"},
    PowerCase{"desktop", "Now drawing from 'AC Power'\n", false, 0, "", ""}),
    [](const testing::TestParamInfo<PowerCase>& info) { return info.param.name; });

TEST(PmsetBattery, SourceIsTheQuotedName)
{
    EXPECT_EQ(parse_power("Now drawing from 'Battery Power'\n", "").source, "Battery Power");
    EXPECT_EQ(parse_power("Now drawing from AC\n", "").source, "") << "without two quotes nothing changes";
}

// Hand-written lines of `ioreg -l … AppleSmartBattery`.
TEST(IoregBattery, HealthTemperatureAndWatts)
{
    const std::string_view battery = " -InternalBattery-0 (id=1)\t50%; discharging; 3:00 remaining present: true\n";
    // Health is 4650 / 5000 = 93 percent and the temperature is in hundredths, 3050 / 100 = 30.5.
    // The amperage is 2^64 - 1000, the unsigned print of -1000; with 12000 for the voltage that is
    // 1000 * 12000 / 1000000 = 12 watts, sign reversed.
    const auto power = parse_power(battery,
        "    | |   \"CycleCount\" = 312\n    | |   \"DesignCapacity\" = 5000\n    | |   \"NominalChargeCapacity\" = 4650\n"
        "    | |   \"Temperature\" = 3050\n    | |   \"Amperage\" = 18446744073709550616\n    | |   \"Voltage\" = 12000\n");
    EXPECT_EQ(power.cycle_count, 312u);
    EXPECT_EQ(power.health_percent, 93u);
    EXPECT_EQ(power.temperature_c, 30.5);
    EXPECT_EQ(power.watts, 12.0) << "a current printed above 2^63 is a discharge: positive watts";

    // The capacity of 0 would otherwise be a divisor. 10100 stands for 101 degrees, just past the
    // limit.
    const auto fallback = parse_power(battery,
        "    | |   \"DesignCapacity\" = 0\n    | |   \"MaxCapacity\" = 88\n    | |   \"Temperature\" = 10100\n");
    EXPECT_EQ(fallback.health_percent, 88u) << "a design capacity of 0 falls back to the maximum capacity";
    EXPECT_FALSE(fallback.temperature_c) << "above 100 degrees is no reading";

    // The same keys also occur inside a braced dictionary, without blanks around the equals sign,
    // and must be found there too.
    const auto nested = parse_power(battery, "  \"BatteryData\" = {\"Temperature\"=2990,\"DesignCapacity\"=100}\n");
    EXPECT_EQ(nested.temperature_c, 29.9);
    EXPECT_FALSE(parse_power("", "\"Temperature\" = 3050\n").temperature_c) << "no battery, no temperature";
}

// The form is days-hours:minutes:seconds with days and hours optional, so 05:07 is 5 * 60 + 7 =
// 307 and 1-00:00:01 is 86400 + 1. Minutes and seconds stay below 60, and at least those two must
// be present. The last case is well formed, but its days times 86400 exceed 64 bits, so it is
// refused and not wrapped.
TEST(ProcessListing, ElapsedTimeGrammar)
{
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"05:07", 307}, {"1-00:00:01", 86401}, {"02:00:00", 7200}, {"+3:04", 184}, {"61:00", std::nullopt},
        {"00:60", std::nullopt}, {"-5:00", std::nullopt}, {"1:2:3:4", std::nullopt}, {"12", std::nullopt},
        {"1-", std::nullopt}, {":30", std::nullopt}, {"999999999999999-00:00:00", std::nullopt},
    };
    for (const auto& [field, seconds] : cases)
        EXPECT_EQ(parse_elapsed(field), seconds) << field;
}

// A bad field costs either the row or only itself. A cpu of nan, a short line, or a size that
// overflows drops the row: 18014398509481984 is 2^54, and times 1024 that is 2^64. An elapsed time
// of 61:00 only leaves elapsed_secs empty. The command comes last and keeps its inner blanks.
TEST(ProcessListing, RowsAfterTheHeader)
{
    // Hand-written in the layout of `ps -Aceo pid,ppid,pcpu,rss,etime,state,comm -r`.
    const auto rows = parse_process_listing(
        "  PID  PPID  %CPU    RSS ELAPSED STAT COMM\n"
        "  812     1  45.3 204800   05:07 R    Google Chrome Helper\n"
        "  100     1   nan   1024   01:00 S    bad-cpu\n"
        "  101     1   1.0  20000   61:00 S    kept-without-elapsed\n"
        "  102     1   0.0 18014398509481984 00:01 S too-big\n"
        "  103     1   0.5    100\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pid, 812u);
    EXPECT_EQ(rows[0].name, "Google Chrome Helper");
    EXPECT_EQ(rows[0].memory, 204800u * 1024);
    EXPECT_EQ(rows[0].elapsed_secs, 307u);
    EXPECT_EQ(rows[0].state, "R");
    EXPECT_EQ(rows[1].name, "kept-without-elapsed");
    EXPECT_FALSE(rows[1].elapsed_secs);
}

// Failures give neutral values here, not empty optionals: a boot time of 0, 0 for the load that is
// no number, and an empty text for an unknown thermal level.
TEST(SysctlValues, BootTimeLoadAverageAndThermalNames)
{
    EXPECT_EQ(parse_boot_time("{ sec = 1700000000, usec = 12345 } Tue Nov 14 22:13:20 2023"), 1700000000u);
    EXPECT_EQ(parse_boot_time(""), 0u);
    EXPECT_EQ(parse_sysctl_loadavg("{ 1.23 4.56 x }"), (std::array<double, 3>{1.23, 4.56, 0}));
    EXPECT_EQ(thermal_text(2), "High");
    EXPECT_EQ(thermal_text(4), "");
}

// The memory of both entries is added, 1000 + 500 = 1500, even though the utilisation of the
// second, 140, is dropped. Without a match both results are empty, which keeps "not found" apart
// from 0.
TEST(GpuFigures, UtilisationAndMemoryFromTheListing)
{
    const std::string_view listing =
        R"(| |   "PerformanceStatistics" = {"In use system memory"=1000,"Device Utilization %"=37,"Renderer Utilization %"=30})"
        "\n"
        R"(| |   "PerformanceStatistics" = {"In use system memory"=500,"Device Utilization %"=140})";
    EXPECT_EQ(gpu_utilisation(listing), 37.0) << "figures above 100 are ignored";
    EXPECT_EQ(gpu_memory_in_use(listing), 1500u);
    EXPECT_FALSE(gpu_utilisation("no figures"));
    EXPECT_FALSE(gpu_memory_in_use("no figures"));
}

}  // namespace
}  // namespace brisklane::monitor
