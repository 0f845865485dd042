/*
 * Feeds hand-written tool output and hand-built counter snapshots to the monitor's parsers and
 * rate functions and compares the results, so no tool has to run. The parsers turn text into maps
 * keyed by interface name or driver id. The rate functions take two snapshots and, for byte
 * counters, the seconds between them.
 */
#include <gtest/gtest.h>

#include "monitor/io_text.h"

namespace brisklane::monitor {
namespace {

// Hand-written in the layout of `netstat -ibn`: Link rows with and without an address column.
TEST(InterfaceCounters, LinkRowsCountedFromTheEnd)
{
    // A row without an address has one column fewer, so a fixed index from the left would misread
    // utun0. Counted from the right, Obytes is second and Ibytes fifth in both layouts. The en1
    // row has abc in Ibytes, which drops the row.
    const auto counters = parse_interface_counters(
        "Name       Mtu   Network       Address            Ipkts Ierrs     Ibytes    Opkts Oerrs     Obytes  Coll\n"
        "lo0*       16384 <Link#1>                         1000     0     500000     1000     0     500000     0\n"
        "en0        1500  <Link#6>    a4:83:e7:12:34:56  200000     0  300000000   100000     0   20000000     0\n"
        "en0        1500  192.168.1     192.168.1.20      200000     -  300000000   100000     -   20000000     -\n"
        "utun0*     1380  <Link#12>                          50     0       4000       60     0       5000     0\n"
        "en1        1500  <Link#7>    a4:83:e7:12:34:57      10     0        abc       10     0        100     0\n"
        "en0        1500  <Link#6>    a4:83:e7:12:34:56  200001     0  300000100   100001     0   20000100     0\n");
    ASSERT_EQ(counters.size(), 2u) << "lo0 is skipped, a row with a bad counter too";
    // Rows replace each other and are not summed: adding both Link rows of en0 would give
    // 600000100 bytes in.
    EXPECT_EQ(counters.at("en0"), std::make_pair(std::uint64_t{300000100}, std::uint64_t{20000100})) << "a later row wins";
    EXPECT_EQ(counters.at("utun0"), std::make_pair(std::uint64_t{4000}, std::uint64_t{5000})) << "trailing * removed";
}

// Hand-written after `ioreg -l -r -d 2 -w0 -c IOBlockStorageDriver`.
constexpr std::string_view disk_listing = R"x(+-o IOBlockStorageDriver  <class IOBlockStorageDriver, id 0x100000aaa, registered, matched, active, busy 0 (0 ms), retain 8>
  | {
  |   "Statistics" = {"Operations (Write)"=10,"Bytes (Read)"=4096000,"Bytes (Write)"=2048000}
  | }
  |
  +-o APPLE SSD AP0512Q Media  <class IOMedia, id 0x100000bbb, registered, matched, active, busy 0 (0 ms), retain 12>
      {
        "BSD Name" = "disk0"
      }
+-o IOBlockStorageDriver  <class IOBlockStorageDriver, id 0x100000ccc, registered, matched, active, busy 0 (0 ms), retain 8>
  | {
  |   "Statistics" = {"Bytes (Read)"=100,"Bytes (Write)"=200}
  | }
+-o IOBlockStorageDriver  <class IOBlockStorageDriver, id 0x100000ddd, registered, matched, active, busy 0 (0 ms), retain 8>
  | {
  |   "Statistics" = {"Bytes (Read)"=5,"Bytes (Write)"=6}
  | }
  +-o USB Stick Media  <class IOMedia, id 0x100000eee, registered, matched, active, busy 0 (0 ms), retain 12>
      {
        "Size" = 1000
      }
)x";

TEST(DiskStatistics, CountersAndNamesPerDriver)
{
    // The first driver lists an operation count before its bytes, so values have to be found by
    // key, not by position.
    const auto counters = parse_disk_statistics(disk_listing);
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters.at("0x100000aaa"), std::make_pair(std::uint64_t{4096000}, std::uint64_t{2048000}));
    const auto names = parse_device_names(disk_listing);
    EXPECT_EQ(names.at("0x100000aaa"), "APPLE SSD AP0512Q Media (disk0)");
    EXPECT_FALSE(names.contains("0x100000ccc")) << "a driver without media has no name";
    EXPECT_EQ(names.at("0x100000ddd"), "USB Stick Media") << "a media without a BSD name keeps its bare name";
}

TEST(TopFallback, LastCpuUsageReportWins)
{
    // Hand-written in the layout of `top -l 2 -n 0 -s 1`.
    const auto cpu = parse_top_cpu("Processes: 500 total\nCPU usage: 50.0% user, 20.0% sys, 30.0% idle\n"
                                   "Load Avg: 1.0\nCPU usage: 7.5% user, 2.5% sys, 90.0% idle \n");
    EXPECT_EQ(cpu.user, 7.5);
    EXPECT_EQ(cpu.system, 2.5);
    EXPECT_EQ(cpu.idle, 90.0);
    EXPECT_EQ(cpu.total, 10.0);
    EXPECT_EQ(parse_top_cpu("nothing").total, 0.0);
}

// An expected nullopt means that no key could be compared or that no time passed. It differs from
// a pair of zeros, which stands for comparable counters that did not move.
struct RatesCase {
    const char* name;
    CounterMap first;
    CounterMap second;
    double elapsed;
    std::optional<std::pair<double, double>> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RatesCase; failures then show the case name instead of raw bytes.
void PrintTo(const RatesCase& c, std::ostream* os) { *os << c.name; }
class CounterRates : public testing::TestWithParam<RatesCase> {};

TEST_P(CounterRates, SumsKeysPresentInBothThatDidNotGoDown)
{
    EXPECT_EQ(counter_rates(GetParam().first, GetParam().second, GetParam().elapsed), GetParam().expected);
}

// In two_keys the first counters rise by 100 + 100 over 2 seconds, giving 100, and the second by
// 10 + 0, giving 5. One falling counter drops its whole key: in only_key_reset the second counter
// rises from 10 to 20, yet there is no rate. The names become test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, CounterRates, testing::Values(
    RatesCase{"two_keys", {{"a", {100, 10}}, {"b", {0, 0}}}, {{"a", {200, 20}}, {"b", {100, 0}}}, 2.0,
        std::make_pair(100.0, 5.0)},
    RatesCase{"reset_key_left_out", {{"a", {100, 10}}, {"b", {500, 0}}}, {{"a", {200, 20}}, {"b", {5, 0}}}, 1.0,
        std::make_pair(100.0, 10.0)},
    RatesCase{"only_key_reset", {{"a", {100, 10}}}, {{"a", {50, 20}}}, 1.0, std::nullopt},
    RatesCase{"nothing_moved", {{"a", {7, 7}}}, {{"a", {7, 7}}}, 1.0, std::make_pair(0.0, 0.0)},
    RatesCase{"new_key_only", {}, {{"a", {7, 7}}}, 1.0, std::nullopt},
    RatesCase{"no_time", {{"a", {1, 1}}}, {{"a", {2, 2}}}, 0.0, std::nullopt}),
    [](const testing::TestParamInfo<RatesCase>& info) { return info.param.name; });

TEST(DeviceRates, NamedDevicesInKeyOrder)
{
    // Over half a second b gains 600, hence 1200 per second; a stands still and c falls from 9 to
    // 1.
    const auto devices = device_rates({{"b", {0, 0}}, {"a", {10, 10}}, {"c", {9, 9}}},
        {{"b", {600, 0}}, {"a", {10, 10}}, {"c", {1, 1}}}, {{"b", "Disk (disk1)"}}, 0.5);
    ASSERT_EQ(devices.size(), 2u) << "a device whose counters went down is skipped";
    EXPECT_EQ(devices[0].id, "a");
    EXPECT_EQ(devices[0].read_bps, 0.0) << "still listed when it did not move";
    EXPECT_FALSE(devices[0].name);
    EXPECT_EQ(devices[1].name, "Disk (disk1)");
    EXPECT_EQ(devices[1].read_bps, 1200.0);
}

TEST(ProcessorTicks, PercentagesAndWrapOfThirtyTwoBitCounters)
{
    // 4294967290 is 6 below 2^32, so reaching 5 takes 11 ticks modulo 2^32. With 89 idle ticks the
    // first processor has 100 in all, as has the second, hence the 200 below.
    const std::vector<ProcessorTicks> first{{4294967290u, 0, 0, 0}, {0, 0, 0, 0}};
    const std::vector<ProcessorTicks> second{{5, 0, 89, 0}, {10, 10, 70, 10}};
    const auto cpu = cpu_from_ticks(first, second, TickWidth::Bits32);
    ASSERT_TRUE(cpu);
    // 11 user ticks through the wrap on the first processor, 10 + 10 + 10 on the second.
    EXPECT_DOUBLE_EQ(cpu->total, (11.0 + 30.0) * 100.0 / 200.0);
    EXPECT_DOUBLE_EQ(cpu->user, 31.0 * 100.0 / 200.0) << "nice counts as user time";
    EXPECT_DOUBLE_EQ(cpu->idle, 159.0 * 100.0 / 200.0);
    // Each load is relative to that processor's own 100 ticks, not to the 200 of both.
    EXPECT_EQ(core_loads_from_ticks(first, second, TickWidth::Bits32), (std::vector<double>{11.0, 30.0}));

    EXPECT_FALSE(cpu_from_ticks(first, {second[0]}, TickWidth::Bits32)) << "different processor counts";
    EXPECT_EQ(core_loads_from_ticks(first, {second[0]}, TickWidth::Bits32).size(), 1u) << "the common processors";
    // Equal samples leave zero ticks to divide by, so there is no percentage to report.
    EXPECT_FALSE(cpu_from_ticks(second, second, TickWidth::Bits64)) << "nothing ticked";
    EXPECT_TRUE(core_loads_from_ticks({}, second, TickWidth::Bits64).empty());
}

}  // namespace
}  // namespace brisklane::monitor
