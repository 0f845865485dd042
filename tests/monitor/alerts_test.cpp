/*
 * Drives the alert rules through sequences of snapshots and checks which notifications are posted
 * in each cycle. The fixture keeps one alert state for the whole test, so the order and number of
 * cycles decide the outcome. Time is a counter advanced by hand, which lets minutes pass without
 * waiting. A fake notification centre collects the posts, and each cycle reports only the titles
 * it added.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/monitor_services.h"
#include "fake_centre.h"
#include "monitor/alerts.h"

namespace brisklane::monitor {
namespace {

using namespace std::chrono_literals;
using testing_fakes::FakeCentre;

constexpr std::uint64_t mib = 1024 * 1024;

// Runs the rules over a sequence of snapshots, one cycle per call, `step` apart.
class AlertSequence : public testing::Test {
protected:
    AlertSequence()
    {
        outlet_.notifications = {centre_, 50ms};
        outlet_.texts = app::native_monitor_texts();
        outlet_.log = &log_;
        // Reads the member at each call, so a test can change thermal_ between cycles.
        outlet_.thermal_state = [this] { return thermal_; };
        settings_.cpu_threshold = 80;
    }

    // The low default for memory keeps its alert out of the titles that other tests compare.
    SystemSnapshot snapshot(double cpu, double memory_percent = 10) const
    {
        SystemSnapshot s;
        s.cpu.total = cpu;
        s.memory.used_percent = memory_percent;
        return s;
    }

    // One cycle of both rule sets; the titles posted in it.
    std::vector<std::string> cycle(const SystemSnapshot& s, std::optional<double> free_percent = std::nullopt,
        std::chrono::seconds step = 5s)
    {
        // The centre keeps all posts of the test, so the count taken before the rules run marks
        // where this cycle's titles start.
        const auto before = centre_->posted().size();
        now_ += step;
        // This rule set gets no time and counts cycles; the other one receives now_ and measures
        // durations, so only that one is affected by step.
        evaluate_threshold_rules(state_, settings_, s, outlet_);
        evaluate_other_rules(state_, s, free_percent, now_, outlet_);
        std::vector<std::string> titles;
        const auto posted = centre_->posted();
        for (auto i = before; i < posted.size(); ++i)
            titles.push_back(posted[i].title);
        return titles;
    }

    std::shared_ptr<FakeCentre> centre_ = std::make_shared<FakeCentre>();
    AlertOutlet outlet_;
    std::ostringstream log_;
    std::optional<int> thermal_;
    MonitorSettingsCopy settings_;
    MonitorAlertState state_;
    MonotonicTime now_{};
};

using Titles = std::vector<std::string>;

// Follows one streak to its alert, then shows that a cycle at or below the threshold both re-arms
// the rule and sets the count back to zero.
TEST_F(AlertSequence, ProcessorNeedsThreeCyclesAboveAndReArmsBelow)
{
    EXPECT_EQ(cycle(snapshot(85)), Titles{});
    EXPECT_EQ(cycle(snapshot(85)), Titles{});
    EXPECT_EQ(cycle(snapshot(85)), Titles{"High CPU usage"});
    EXPECT_EQ(centre_->posted().back().body,
        "CPU has stayed above 80% (now 85%). Open Brisklane to see which apps are busy.");
    EXPECT_EQ(cycle(snapshot(85)), Titles{}) << "fired once";
    EXPECT_EQ(cycle(snapshot(70)), Titles{});
    EXPECT_EQ(cycle(snapshot(85)), Titles{});
    EXPECT_EQ(cycle(snapshot(80)), Titles{}) << "equal to the threshold is not above it";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cycle(snapshot(85)), Titles{});
    EXPECT_EQ(cycle(snapshot(85)), Titles{"High CPU usage"}) << "a new streak of three";
}

TEST_F(AlertSequence, MemoryIsStrictAndImmediate)
{
    // The processor load is 0 in both snapshots, so only memory can cross its limit. 90.0 equals
    // the limit and is not above it.
    settings_ = {0, 90, false, {}};
    EXPECT_EQ(cycle(snapshot(0, 90.0)), Titles{});
    EXPECT_EQ(cycle(snapshot(0, 90.1)), Titles{"High memory usage"});
    // The body shows whole percents, so 90.1 appears as 90 although it is above the limit.
    EXPECT_EQ(centre_->posted().back().body,
        "Memory use is above 90% (now 90%). Open Brisklane to see which apps use the most.");
}

// A refused notification does not count as fired: the rule stays due and tries again in the next
// cycle.
TEST_F(AlertSequence, DeniedPermissionLogsEveryCycleAndFiresOnceGranted)
{
    centre_->status = 1;
    for (int i = 0; i < 3; ++i)
        cycle(snapshot(95));
    // The streak is complete in the third cycle, so the third and this fourth one each try to
    // notify, which makes the two log lines below.
    cycle(snapshot(95));
    EXPECT_EQ(log_.str(), "[Brisklane Alert] Notification permission: denied\n"
                          "[Brisklane Alert] Notification permission: denied\n");
    centre_->status = 2;
    EXPECT_EQ(cycle(snapshot(95)), Titles{"High CPU usage"});
    // Processor load has already fired by now, so only the memory alert reaches the failing
    // delivery.
    centre_->delivery_error = "boom";
    settings_.mem_threshold = 50;
    cycle(snapshot(95, 60));
    EXPECT_NE(log_.str().find("[Brisklane Alert] failed to show 'High memory usage' notification: boom\n"),
        std::string::npos);
}

ProcessInfo proc(std::uint32_t pid, std::string name, double cpu, std::uint64_t memory = 0,
    std::optional<std::uint64_t> elapsed = std::nullopt)
{
    return {pid, std::move(name), cpu, memory, 1, elapsed, "R"};
}

// The minute runs from the first hot cycle, so at 5 seconds a step it takes 13 cycles: the first
// at 0, the twelfth at 55 and the thirteenth at 60 seconds.
TEST_F(AlertSequence, RunawayProcessAlertsOnceRecoversAndAlertsAgainAfterTheGap)
{
    auto hot = [&](double cpu) {
        SystemSnapshot s = snapshot(10);
        s.all_processes = {proc(42, "spinner", cpu)};
        return s;
    };
    const Titles sustained{"Sustained process CPU use"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(cycle(hot(95)), Titles{}) << "55 seconds is not yet a minute";
    EXPECT_EQ(cycle(hot(85)), Titles{}) << "one cool cycle starts a new minute";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(cycle(hot(95)), Titles{});
    EXPECT_EQ(cycle(hot(95)), sustained);
    EXPECT_EQ(centre_->posted().back().body, "spinner has used at least 90% of one CPU core for a minute.");
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(cycle(hot(95)), Titles{}) << "hot for ten minutes: one alert";
    // The loop was held up for more than 40 seconds: the minute starts again.
    EXPECT_EQ(cycle(hot(95), std::nullopt, 45s), Titles{});
    // The cycle after the gap is the new start. These eleven reach 55 seconds, and the next one
    // completes the minute and alerts again although the process never cooled.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(cycle(hot(95)), Titles{});
    EXPECT_EQ(cycle(hot(95)), sustained);
}

// Growth is measured from the lowest value seen, not from the previous cycle. From 922 MiB, 1433
// is 511 more and stays quiet, while 1434 is 512 more and alerts.
TEST_F(AlertSequence, MemoryGrowthFromTheLowestValueAndReusedPids)
{
    auto sized = [&](std::string name, std::uint64_t memory, std::uint64_t elapsed) {
        SystemSnapshot s = snapshot(10);
        s.all_processes = {proc(7, std::move(name), 1, memory, elapsed)};
        return s;
    };
    const Titles growth{"Process memory growth"};
    EXPECT_EQ(cycle(sized("app", 1024 * mib, 100)), Titles{});
    EXPECT_EQ(cycle(sized("app", 1638 * mib, 105)), growth);
    EXPECT_EQ(cycle(sized("app", 1638 * mib, 110)), Titles{}) << "no repeat";
    EXPECT_EQ(cycle(sized("app", 922 * mib, 115)), Titles{}) << "re-armed, and the new lowest value";
    EXPECT_EQ(cycle(sized("app", 1433 * mib, 120)), Titles{}) << "less than 512 MiB above the new lowest";
    EXPECT_EQ(cycle(sized("app", 1434 * mib, 125)), growth);
    EXPECT_EQ(cycle(sized("other", 4096 * mib, 130)), Titles{}) << "another name under the pid starts afresh";
    EXPECT_EQ(cycle(sized("other", 4096 * mib, 3)), Titles{}) << "a smaller elapsed time too";
    // Both cycles at 4096 MiB were quiet because the record was started anew; against the old low
    // of 922 they would have been 3174 MiB of growth.
    EXPECT_EQ(state_.process_watch.at(7).min_memory, 4096 * mib);
}

// What runs under a process identifier in the next cycle: the same process (its life went on),
// or a newcomer that got the identifier after the first ended (another name, or a shorter life).
struct SuccessorCase {
    const char* name;
    const char* successor;
    std::uint64_t successor_elapsed;  // the first had lived 100 s (memory) or 155 s (processor)
    bool same_process;
};
void PrintTo(const SuccessorCase& c, std::ostream* os) { *os << c.name; }
class ReusedPids : public AlertSequence, public testing::WithParamInterface<SuccessorCase> {};

// Runs each successor through both rules. Only a successor that is the same process may complete
// what the first one began.
TEST_P(ReusedPids, ANewcomerInheritsNeitherTheLowestMemoryNorTheHotMinute)
{
    const SuccessorCase& c = GetParam();
    auto with = [&](ProcessInfo row) {
        SystemSnapshot s = snapshot(10);
        s.all_processes = {std::move(row)};
        return s;
    };
    const Titles growth = c.same_process ? Titles{"Process memory growth"} : Titles{};
    // The second reading is 1600 - 1024 = 576 MiB higher, more than the 512 that the growth rule
    // needs.
    EXPECT_EQ(cycle(with(proc(7, "app", 1, 1024 * mib, 100))), Titles{});
    EXPECT_EQ(cycle(with(proc(7, c.successor, 1, 1600 * mib, c.successor_elapsed))), growth)
        << "600 MiB above the first process's lowest value";

    // Uses another pid, so the record left by the memory half has no part in this. The values 100
    // to 155 make twelve cycles, and the one after the loop would be the thirteenth.
    for (std::uint64_t elapsed = 100; elapsed <= 155; elapsed += 5)  // 55 s: one cycle short of the minute
        EXPECT_EQ(cycle(with(proc(8, "app", 95, 0, elapsed))), Titles{});
    const Titles sustained = c.same_process ? Titles{"Sustained process CPU use"} : Titles{};
    // Adding 55 gives 160 for the first two successors, a life that could have gone on, so only
    // the name tells them apart. The third gets 57, which is less than 155 and reveals a newcomer.
    EXPECT_EQ(cycle(with(proc(8, c.successor, 95, 0, c.successor_elapsed + 55))), sustained)
        << "a minute only when counted from the first process";
}

INSTANTIATE_TEST_SUITE_P(Successors, ReusedPids, testing::Values(
    SuccessorCase{"same_process_later", "app", 105, true},
    SuccessorCase{"another_name", "other", 105, false},
    SuccessorCase{"same_name_shorter_life", "app", 2, false}),
    [](const testing::TestParamInfo<SuccessorCase>& info) { return info.param.name; });

// Three rules with the same pattern: alert once, stay quiet while the condition lasts, and re-arm
// when it ends.
TEST_F(AlertSequence, HeavyDiskLowDiskAndThermal)
{
    auto disk = [&](double read, double write) {
        SystemSnapshot s = snapshot(10);
        s.disk_io.available = true;
        s.disk_io.read_bps = read;
        s.disk_io.write_bps = write;
        return s;
    };
    // Reading and writing are added: 60 and 50 MiB/s make 110, though neither reaches 100 alone.
    // The alert again comes in the thirteenth cycle, a minute after the first.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(cycle(disk(60 * mib, 50 * mib)), Titles{});
    EXPECT_EQ(cycle(disk(60 * mib, 50 * mib)), Titles{"Heavy disk activity"});
    EXPECT_EQ(cycle(disk(60 * mib, 50 * mib)), Titles{});
    cycle(disk(0, 0));
    for (int i = 0; i < 12; ++i)
        cycle(disk(104857600, 0));
    EXPECT_EQ(cycle(disk(104857600, 0)), Titles{"Heavy disk activity"}) << "exactly 100 MiB/s counts";
    cycle(disk(0, 0));
    // Infinity plus minus infinity is not a number. Thirteen cycles would be enough for an alert
    // if that sum counted as heavy.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(cycle(disk(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity())),
            Titles{}) << "a non-finite sum is no activity";

    // 9.6 is below the limit of 10 but is shown rounded to 10. A share of exactly 10.0 is not low
    // and re-arms the rule, so 9.0 alerts again.
    EXPECT_EQ(cycle(snapshot(10), 9.6), Titles{"Low disk space"});
    EXPECT_EQ(centre_->posted().back().body, "Only 10% of your disk is free. Open Brisklane to find what to clean.");
    EXPECT_EQ(cycle(snapshot(10), std::nullopt), Titles{}) << "an unknown share changes nothing";
    EXPECT_EQ(cycle(snapshot(10), 10.0), Titles{});
    EXPECT_EQ(cycle(snapshot(10), 9.0), Titles{"Low disk space"});

    // State 1 is not yet hot, while 2 and 3 are. The return to 0 in between lets the second alert
    // through.
    thermal_ = 1;
    EXPECT_EQ(cycle(snapshot(10)), Titles{});
    thermal_ = 2;
    EXPECT_EQ(cycle(snapshot(10)), Titles{"Your Mac is running hot"});
    EXPECT_EQ(cycle(snapshot(10)), Titles{});
    thermal_ = 0;
    cycle(snapshot(10));
    thermal_ = 3;
    EXPECT_EQ(cycle(snapshot(10)), Titles{"Your Mac is running hot"});
}

}  // namespace
}  // namespace brisklane::monitor
