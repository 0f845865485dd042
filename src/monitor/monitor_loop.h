#pragma once  // src/monitor/monitor_loop.h: the background loop behind the menu-bar statistics and the alerts

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/volume_space.h"
#include "monitor/alerts.h"
#include "monitor/background.h"
#include "monitor/monitor_settings.h"
#include "monitor/sensors.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

// The title-only menu-bar item "stats". Each call is carried out by the shell (on its main
// thread) and answers its outcome.
class StatsItem {
public:
    virtual ~StatsItem() = default;
    virtual std::expected<void, std::string> set_title(std::optional<std::string> title) = 0;
    virtual std::expected<void, std::string> set_visible(bool visible) = 0;
};

// The menu-bar items for `metrics` (names as MonitorSettings holds them), in list order; a
// metric whose figure is missing gives no item. Number text never follows the process locale.
[[nodiscard]] std::vector<std::string> menubar_stat_items(const std::vector<std::string>& metrics,
    const SystemSnapshot& snapshot, std::optional<double> free_percent, std::optional<double> cpu_temp_c,
    const Texts& texts);

// Bytes per second in powers of 1000: "999 B/s", "1.2 KB/s", "3.4 MB/s"; the unit follows the
// raw rate, so 999.6 reads "1000 B/s".
[[nodiscard]] std::string rate_text(double bytes_per_second);

struct MonitorLoopOptions {
    std::shared_ptr<MonitorSettings> settings;
    std::shared_ptr<StatsItem> stats;
    std::function<SystemSnapshot()> take_snapshot;
    std::function<std::expected<core::VolumeSpace, std::string>()> volume_space;  // the startup volume
    std::function<SensorReadings()> read_sensors;
    AlertOutlet outlet;
    Texts texts;
    std::function<MonotonicTime()> now = [] { return std::chrono::steady_clock::now(); };
    // Waits one step; false when the application is quitting.
    std::function<bool(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds step{250};
    std::chrono::milliseconds stats_cycle{5'000};   // with statistics in the menu bar
    std::chrono::milliseconds alerts_cycle{30'000}; // alerts only
};

// One monitor loop. Each cycle re-reads the settings; while both alert thresholds are off and
// the statistics hidden it takes no snapshot and only watches the settings every two steps.
// A change of settings reaches it within one step, or when the running snapshot ends.
class MonitorLoop {
public:
    explicit MonitorLoop(MonitorLoopOptions options);

    // One cycle, its waits included; false once `sleep` reported the quit.
    bool cycle();

    // Cycles until the quit.
    void run();

    [[nodiscard]] const MonitorAlertState& alert_state() const { return alerts_; }

private:
    bool idle_pass();
    bool wait_cycle(std::chrono::milliseconds length);
    void hide_stats();

    MonitorLoopOptions options_;
    MonitorAlertState alerts_;
    bool shown_ = false;
};

}  // namespace brisklane::monitor
