/*
 * Checks how a system snapshot becomes menu bar text, and how a loop cycle turns settings into
 * snapshots, titles and waits. The first tests pass a base snapshot, altered per case, straight to
 * menubar_stat_items. The later ones run a real MonitorLoop on callbacks: the snapshot callback
 * returns a prepared value, FakeStats records titles and visibility, and the sleep callback
 * records its steps without sleeping, so a 30-second wait is checked at once. Settings must be
 * applied before cycle() is called, through the object that the fixture shares with the loop.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <numeric>

#include "app/monitor_services.h"
#include "fake_centre.h"
#include "monitor/monitor_loop.h"

namespace brisklane::monitor {
namespace {

using namespace std::chrono_literals;

// `change` edits the base snapshot in place; a plain function pointer is enough because the
// lambdas in the table capture nothing. Free disk space and CPU temperature travel beside the
// snapshot, as they do in the call under test. An empty `items` means the metric is left out, with
// no placeholder in its place.
struct MenubarCase {
    const char* name;
    std::vector<std::string> metrics;
    void (*change)(SystemSnapshot&);
    std::optional<double> free_percent;
    std::optional<double> cpu_temp;
    std::vector<std::string> items;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MenubarCase; failures then print the case name.
void PrintTo(const MenubarCase& c, std::ostream* os) { *os << c.name; }
class MenubarItems : public testing::TestWithParam<MenubarCase> {};

// The figures sit where rounding shows: a CPU total of 42.4 gives 42%, and 67.5 gives 68%. Memory
// has used = 67 of 100 on purpose, so a percentage recomputed from the amounts would show 67% and
// fail.
SystemSnapshot base_snapshot()
{
    SystemSnapshot s;
    s.cpu = {30, 12.4, 57.6, 42.4};
    s.memory.total = 100;
    s.memory.used = 67;
    s.memory.used_percent = 67.5;
    s.network = {true, 1234, 12};
    return s;
}

TEST_P(MenubarItems, OneItemPerMetricWithItsFigure)
{
    SystemSnapshot s = base_snapshot();
    GetParam().change(s);
    EXPECT_EQ(menubar_stat_items(GetParam().metrics, s, GetParam().free_percent, GetParam().cpu_temp,
                  app::native_monitor_texts()),
        GetParam().items);
}

void none(SystemSnapshot&) {}

INSTANTIATE_TEST_SUITE_P(Titles, MenubarItems, testing::Values(
    MenubarCase{"example", {"cpu", "memory", "network"}, none, {}, {}, {"🟢 CPU 42%", "🟡 RAM 68%", "↓1.2 KB/s ↑12 B/s"}},
    MenubarCase{"rounds_up_to_yellow", {"cpu"}, [](SystemSnapshot& s) { s.cpu.total = 49.5; }, {}, {}, {"🟡 CPU 50%"}},
    MenubarCase{"stays_yellow", {"cpu"}, [](SystemSnapshot& s) { s.cpu.total = 89.4; }, {}, {}, {"🟡 CPU 89%"}},
    MenubarCase{"rounds_up_to_red", {"cpu"}, [](SystemSnapshot& s) { s.cpu.total = 89.5; }, {}, {}, {"🔴 CPU 90%"}},
    MenubarCase{"clamped_value_red_dot", {"cpu"}, [](SystemSnapshot& s) { s.cpu.total = 100.4; }, {}, {}, {"🔴 CPU 100%"}},
    MenubarCase{"rate_below_1000", {"network"}, [](SystemSnapshot& s) { s.network.download_bps = 999.6; }, {}, {},
        {"↓1000 B/s ↑12 B/s"}},
    MenubarCase{"megabytes", {"network"}, [](SystemSnapshot& s) { s.network.download_bps = 1e6; }, {}, {},
        {"↓1.0 MB/s ↑12 B/s"}},
    MenubarCase{"network_unavailable", {"network"}, [](SystemSnapshot& s) { s.network.available = false; }, {}, {}, {}},
    MenubarCase{"battery_capped", {"battery"}, [](SystemSnapshot& s) { s.power.has_battery = true; s.power.percent = 104; },
        {}, {}, {"Battery 100%"}},
    MenubarCase{"no_battery", {"battery"}, none, {}, {}, {}},
    MenubarCase{"no_gpu_reading", {"gpu"}, none, {}, {}, {}},
    MenubarCase{"gpu", {"gpu"}, [](SystemSnapshot& s) { s.gpu = 91; }, {}, {}, {"🔴 GPU 91%"}},
    MenubarCase{"disk_and_temperature", {"disk", "temperature"}, none, 23.5, 61.4, {"Disk free 24%", "CPU 61°C"}}),
    [](const testing::TestParamInfo<MenubarCase>& info) { return info.param.name; });

// A desktop toolkit sets the process locale from the environment; a German one writes "1,2".
TEST(MenubarItems, NumberTextIgnoresTheProcessLocale)
{
    // The locale belongs to the whole process, so both texts are built while it is German and "C"
    // is put back before anything is compared; later tests would otherwise inherit it.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale on this machine (scripts/setup installs one)";
    SystemSnapshot s = base_snapshot();
    const auto items = menubar_stat_items({"network", "temperature"}, s, std::nullopt, 61.4, app::native_monitor_texts());
    const std::string json = core::Json(s).dump();
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(items, (std::vector<std::string>{"↓1.2 KB/s ↑12 B/s", "CPU 61°C"}));
    EXPECT_NE(json.find(R"("used_percent":67.5)"), std::string::npos);
}

// Keeps the titles in call order, where nullopt is a cleared title. `visible` stays nullopt until
// the loop first sets it, which tells "never called" from "hidden".
class FakeStats final : public StatsItem {
public:
    std::expected<void, std::string> set_title(std::optional<std::string> title) override
    {
        titles.push_back(std::move(title));
        return {};
    }
    std::expected<void, std::string> set_visible(bool visible) override
    {
        this->visible = visible;
        return {};
    }
    std::vector<std::optional<std::string>> titles;
    std::optional<bool> visible;
};

class MonitorLoopTest : public testing::Test {
protected:
    // Members are initialised before this body runs, so settings_ and stats_ already exist
    // although they are declared further down. The callbacks read next_ and during_snapshot_ when
    // called, so a test can change them after the loop is built.
    MonitorLoopTest()
    {
        MonitorLoopOptions options;
        options.settings = settings_;
        options.stats = stats_;
        // The count goes up before the hook runs, so a snapshot whose hook throws is counted too.
        options.take_snapshot = [this] {
            ++snapshots_;
            if (during_snapshot_)
                during_snapshot_();
            return next_;
        };
        options.volume_space = [] { return std::expected<core::VolumeSpace, std::string>(core::VolumeSpace{100, 50, 50, 0, 50}); };
        options.read_sensors = [] { return SensorReadings{}; };
        options.outlet.notifications = {std::make_shared<testing_fakes::FakeCentre>(), 50ms};
        options.outlet.texts = app::native_monitor_texts();
        options.texts = app::native_monitor_texts();
        // Returning true lets the loop go on; false would report a quit.
        options.sleep = [this](std::chrono::milliseconds step) {
            slept_.push_back(step);
            return true;
        };
        loop_ = std::make_unique<MonitorLoop>(std::move(options));
        next_ = base_snapshot();
    }

    // Empties the record as it sums, so a test that runs several cycles gets the wait since the
    // previous call.
    std::chrono::milliseconds slept_total()
    {
        auto total = std::accumulate(slept_.begin(), slept_.end(), 0ms);
        slept_.clear();
        return total;
    }

    std::shared_ptr<MonitorSettings> settings_ = std::make_shared<MonitorSettings>();
    std::shared_ptr<FakeStats> stats_ = std::make_shared<FakeStats>();
    std::unique_ptr<MonitorLoop> loop_;
    SystemSnapshot next_;
    std::function<void()> during_snapshot_;
    int snapshots_ = 0;
    std::vector<std::chrono::milliseconds> slept_;
};

// Default settings have both thresholds at 0 and statistics off, which leaves nothing to measure.
TEST_F(MonitorLoopTest, IdleTakesNoSnapshotAndWatchesTheSettings)
{
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(snapshots_, 0);
    EXPECT_EQ(slept_, (std::vector{250ms, 250ms}));
    EXPECT_TRUE(stats_->titles.empty());
}

TEST_F(MonitorLoopTest, StatisticsShowTheDefaultMetricsEveryFiveSeconds)
{
    // An empty metric list selects the defaults, CPU, memory and GPU; thresholds of 0 keep alerts
    // off.
    apply_monitor_settings(*settings_, 0, 0, true, std::vector<std::string>{});
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(snapshots_, 1);
    ASSERT_EQ(stats_->titles.size(), 1u);
    EXPECT_EQ(stats_->titles[0], "🟢 CPU 42%   🟡 RAM 68%") << "no GPU reading, no GPU item";
    EXPECT_EQ(stats_->visible, true);
    EXPECT_EQ(slept_total(), 5000ms);

    apply_monitor_settings(*settings_, 0, 0, false, std::nullopt);
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(stats_->titles.back(), std::nullopt) << "turning statistics off hides the item";
    EXPECT_EQ(stats_->visible, false);
    EXPECT_EQ(snapshots_, 1);
    EXPECT_EQ(slept_total(), 500ms) << "idle again: two steps";

    // A CPU threshold alone brings the loop out of idle; with no title to keep fresh, the cycle is
    // 30 seconds instead of 5.
    apply_monitor_settings(*settings_, 80, 0, false, std::nullopt);
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(slept_total(), 30000ms) << "alerts only: 30-second cycles";
}

TEST_F(MonitorLoopTest, OnlyGpuWithoutAReadingHidesTheItem)
{
    apply_monitor_settings(*settings_, 0, 0, true, std::vector<std::string>{"gpu"});
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(stats_->titles, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(stats_->visible, false);
}

// The fault: after a snapshot without readings the loop sampled again within half a second,
// forever. It now waits its whole cycle, still in quarter-second steps that watch the settings.
TEST_F(MonitorLoopTest, ASnapshotWithoutReadingsWaitsAWholeCycle)
{
    // With alerts and statistics both on, the shorter statistics cycle of 5 seconds applies.
    apply_monitor_settings(*settings_, 80, 0, true, std::nullopt);
    next_.memory = {};
    next_.cpu = {};
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(snapshots_, 1);
    EXPECT_EQ(slept_total(), 5000ms);
    EXPECT_TRUE(slept_.empty());
    EXPECT_TRUE(stats_->titles.empty()) << "no title from a snapshot without readings";
    EXPECT_EQ(loop_->alert_state().cpu_streak, 0u);
}

TEST_F(MonitorLoopTest, ASnapshotThatFailsToStartDoesNotEndTheLoop)
{
    apply_monitor_settings(*settings_, 80, 0, false, std::nullopt);
    // This is the error std::thread raises when the system can't start another thread. The cycle
    // has to absorb it and still wait its full 30 seconds, or a short-lived shortage would end
    // monitoring.
    during_snapshot_ = [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
    ASSERT_TRUE(loop_->cycle());
    EXPECT_EQ(slept_total(), 30000ms);
}

TEST_F(MonitorLoopTest, ASettingsChangeDuringASnapshotDiscardsIt)
{
    apply_monitor_settings(*settings_, 0, 0, true, std::nullopt);
    // The same values are applied again, so it is the act of applying that makes the running
    // snapshot stale, not a difference in the settings.
    during_snapshot_ = [this] { apply_monitor_settings(*settings_, 0, 0, true, std::nullopt); };
    ASSERT_TRUE(loop_->cycle());
    EXPECT_TRUE(stats_->titles.empty());
    EXPECT_TRUE(slept_.empty()) << "the next cycle starts at once";
}

TEST_F(MonitorLoopTest, AWakeEndsTheWaitWithinOneStepAndAQuitEndsTheLoop)
{
    // Applying settings leaves `wake` set, so the cycle must clear it before waiting; otherwise
    // the wait would end at step 1, not step 3.
    apply_monitor_settings(*settings_, 0, 0, true, std::nullopt);
    int steps = 0;
    // A separate loop is needed because the fixture's sleep callback never reports a quit, and
    // run() would not return.
    MonitorLoopOptions options;
    options.settings = settings_;
    options.stats = stats_;
    options.take_snapshot = [this] { return next_; };
    options.volume_space = [] { return std::expected<core::VolumeSpace, std::string>(std::unexpected("none")); };
    options.read_sensors = [] { return SensorReadings{}; };
    options.texts = app::native_monitor_texts();
    options.outlet.texts = options.texts;
    options.sleep = [&](std::chrono::milliseconds) {
        if (++steps == 3)
            settings_->wake.store(true);
        // The tenth step returns false. A full 5-second wait takes 20 quarter-second steps, so
        // run(), starting from step 3, stops inside a wait and not at the end of one.
        return steps < 10;
    };
    MonitorLoop loop(std::move(options));
    ASSERT_TRUE(loop.cycle());
    EXPECT_EQ(steps, 3) << "the wait stopped at the step after the wake";
    loop.run();
    EXPECT_EQ(steps, 10) << "run ends when a wait reports the quit";
}

}  // namespace
}  // namespace brisklane::monitor
