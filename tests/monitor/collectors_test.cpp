/*
 * Checks figures worked out from two samples of growing counters: disk and power rankings, the
 * process listing and GPU time. The counters are running totals, so each expected figure is the
 * growth between the samples divided by the seconds passed along with them. Process tables are
 * keyed by pid and start time, which lets a test give a reused pid a new identity. The last test
 * covers the path rule that groups processes into applications.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "monitor/collectors.h"

namespace brisklane::monitor {
namespace {

ProcessUsage usage(std::uint32_t pid, std::uint64_t start, std::uint64_t read, std::uint64_t written,
    std::optional<std::uint64_t> energy = std::nullopt)
{
    ProcessUsage row;
    row.pid = pid;
    row.start_time = start;
    row.disk = std::make_pair(read, written);
    row.energy_nj = energy;
    return row;
}

// The key pairs pid with start time, as the samples under test expect. Two rows with the same pair
// would collapse into the later one, so a test must vary at least one of the two.
ProcessTable table(std::initializer_list<ProcessUsage> rows)
{
    ProcessTable t;
    for (const auto& row : rows)
        t[{row.pid, row.start_time}] = row;
    return t;
}

// pids 1..99 stand for themselves; 100 and 101 run inside one bundle nested in another.
std::optional<AppIdentity> identity_of(std::uint32_t pid)
{
    // Both pids get the same id, and that shared id is what lets their traffic add up to one
    // ranking entry. The path holds two .app components, and the identity is taken from the outer
    // one.
    if (pid == 100 || pid == 101) {
        auto bundle = bundle_of_path("/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner");
        return AppIdentity{bundle->path, bundle->name};
    }
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    return AppIdentity{fmt::format("process:{}", pid), fmt::format("p{}", pid)};
}

TEST(AppRankings, BundlesMergeAndReusedPidsContributeNothing)
{
    const auto first = table({usage(100, 1, 0, 0), usage(101, 1, 0, 0), usage(7, 1, 0, 0), usage(8, 1, 0, 0, 1000)});
    // pid 7 was reused by a new process (another start time); 8 only used energy.
    const auto second = table({usage(100, 1, 1000, 0), usage(101, 1, 500, 500), usage(7, 2, 9999, 9999),
                               usage(8, 1, 0, 0, 2'000'001'000)});
    // Over 0.5 s the bundle reads 1000 + 500 = 1500 bytes and writes 500, giving 3000 and 1000
    // bytes per second. Process 8 uses 2,000,001,000 - 1000 nanojoules, which is 2 J in 0.5 s or 4
    // W. The row of pid 7 has no partner with the same start time, so its 9999 bytes are left out.
    // An entry without growth is dropped from that ranking, hence one row in each list.
    const auto rankings = rank_applications(first, second, 0.5, identity_of);
    ASSERT_EQ(rankings.disk.size(), 1u);
    EXPECT_EQ(rankings.disk[0].id, "/Applications/Outer.app") << "a nested bundle counts as the outer application";
    EXPECT_EQ(rankings.disk[0].name, "Outer");
    EXPECT_EQ(rankings.disk[0].read_bps, 3000.0);
    EXPECT_EQ(rankings.disk[0].write_bps, 1000.0);
    ASSERT_EQ(rankings.power.size(), 1u);
    EXPECT_EQ(rankings.power[0].id, "process:8");
    EXPECT_DOUBLE_EQ(rankings.power[0].watts, 4.0);
    EXPECT_TRUE(rankings.neural.empty());
}

TEST(AppRankings, EightBusiestWithTiesInIdOrder)
{
    ProcessTable first;
    ProcessTable second;
    // Nine candidates compete for eight places. Pid 5 grows twice as fast and leads; the rest tie,
    // so the order is 5, 1, 2, 3, 4, 6, 7, 8 and pid 9 falls off. One-digit pids keep text order
    // and number order the same.
    for (std::uint32_t pid = 1; pid <= 9; ++pid) {
        first[{pid, 1}] = usage(pid, 1, 0, 0);
        second[{pid, 1}] = usage(pid, 1, pid == 5 ? 2000 : 1000, 0);
    }
    const auto disk = rank_applications(first, second, 1.0, identity_of).disk;
    ASSERT_EQ(disk.size(), 8u);
    EXPECT_EQ(disk[0].id, "process:5");
    EXPECT_EQ(disk[1].id, "process:1");
    EXPECT_EQ(disk[7].id, "process:8") << "equal values keep id order, and the ninth is cut";
}

TEST(ProcessListing, FromTwoUsageSamplesBusiestFirst)
{
    auto with_facts = [](std::uint32_t pid, std::uint64_t start, double cpu_seconds) {
        ProcessUsage row;
        row.pid = pid;
        row.start_time = start;
        // The CPU seconds are a total since the process started, so a percentage needs the
        // difference between two samples.
        row.facts = ListedFacts{"proc" + std::to_string(pid), 'S', 1, 4096, cpu_seconds, 60};
        return row;
    };
    const auto first = table({with_facts(10, 1, 5.0), with_facts(11, 1, 1.0)});
    const auto second = table({with_facts(10, 1, 5.1), with_facts(11, 1, 1.5), with_facts(12, 9, 0.05)});
    // Pid 11 used 0.5 s of CPU in 0.5 s, which is 100 %; pid 10 used 0.1 s, which is 20 %. Pid 12
    // is missing from the first sample, so its whole 0.05 s counts and gives 10 %, the last place.
    const auto rows = listing_from_usage(first, second, 0.5);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].pid, 11u);
    EXPECT_DOUBLE_EQ(rows[0].cpu, 100.0);
    // 5.1 - 5.0 is not exact in binary floating point, so this figure needs a tolerance.
    EXPECT_NEAR(rows[1].cpu, 20.0, 1e-9);
    EXPECT_EQ(rows[2].pid, 12u) << "a process started in between counts its whole life";
    EXPECT_EQ(rows[0].state, "S");
    EXPECT_EQ(rows[0].memory, 4096u);
}

// Hand-written after `ioreg -l -r -d 2 -w0 -c IOAccelerator`.
constexpr std::string_view gpu_first = R"x(+-o AGXAcceleratorG13X  <class AGXAcceleratorG13X, id 0x1000001, registered>
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000010, !registered>
      "IOUserClientCreator" = "pid 300, WindowServer"
      "AppUsage" = ({"accumulatedGPUTime"=1000000,"API"="Metal"},{"accumulatedGPUTime" = 2000000})
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000011, !registered>
      "IOUserClientCreator" = "pid 400, Safari"
      "AppUsage" = ({"accumulatedGPUTime"=5000000})
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000012, !registered>
      "IOUserClientCreator" = "pid 500, idle"
      "AppUsage" = ({"accumulatedGPUTime"=7})
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000013, !registered>
      "IOUserClientCreator" = "pid x, bad"
      "AppUsage" = ({"accumulatedGPUTime"=7})
)x";
// Client 0x1000010 grows from 3,000,000 to 9,000,000 under the same pid. Client 0x1000011 keeps
// its id but now belongs to pid 401 instead of 400, so its counter can't be compared with the
// earlier one. Client 0x1000012 stays at 7.
constexpr std::string_view gpu_second = R"x(+-o AGXAcceleratorG13X  <class AGXAcceleratorG13X, id 0x1000001, registered>
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000010, !registered>
      "IOUserClientCreator" = "pid 300, WindowServer"
      "AppUsage" = ({"accumulatedGPUTime"=4000000,"API"="Metal"},{"accumulatedGPUTime" = 5000000})
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000011, !registered>
      "IOUserClientCreator" = "pid 401, Safari"
      "AppUsage" = ({"accumulatedGPUTime"=9000000})
  +-o AGXDeviceUserClient  <class AGXDeviceUserClient, id 0x1000012, !registered>
      "IOUserClientCreator" = "pid 500, idle"
      "AppUsage" = ({"accumulatedGPUTime"=7})
)x";

TEST(GpuTime, ClientsAndTheirGrowthPerSecond)
{
    const auto first = parse_gpu_clients(gpu_first);
    ASSERT_EQ(first.size(), 3u) << "the accelerator and a creator without a numeric pid are never recorded";
    EXPECT_EQ(first.at("0x1000010").gpu_time, 3000000u) << "both spellings of the key, summed";
    EXPECT_EQ(first.at("0x1000010").name, "WindowServer");

    // The lookup finds no bundle, so the id falls back to the pid. The growth of 6,000,000 ns is 6
    // ms, and over 0.6 s that makes 10 ms per second.
    const auto apps = rank_gpu_time(first, parse_gpu_clients(gpu_second), 0.6,
        [](std::uint32_t) { return std::optional<AppBundle>(); });
    ASSERT_EQ(apps.size(), 1u) << "a reused client id and an idle client add nothing";
    EXPECT_EQ(apps[0].id, "process:300");
    EXPECT_DOUBLE_EQ(apps[0].milliseconds_per_second, 6.0 / 0.6);
}

TEST(Bundles, BundleOfAnExecutablePath)
{
    const auto app = bundle_of_path("/Applications/Safari.app/Contents/MacOS/Safari");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, "/Applications/Safari.app");
    EXPECT_EQ(app->name, "Safari");
    // The refused paths show the rule: a component needs a name before .app and a slash after it.
    EXPECT_FALSE(bundle_of_path("/usr/bin/vim"));
    EXPECT_FALSE(bundle_of_path("/Applications/.app/x")) << "a component that is only .app";
    EXPECT_FALSE(bundle_of_path("/Applications/Safari.app")) << "no / after .app";
}

}  // namespace
}  // namespace brisklane::monitor
