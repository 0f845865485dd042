/*
 * Turns settings and machine snapshots into a menu-bar title and alert evaluations, cycle after
 * cycle, until the sleep callback returns false. A full cycle copies the settings, samples the
 * machine, builds the title through menubar_stat_items, hands the same snapshot to the alert rules
 * and then waits. The wake flag in the shared settings cuts waits short and discards a snapshot
 * taken while they changed. alerts_ carries rule state between cycles and shown_ remembers whether
 * a title is up; neither is locked, so cycles must not run concurrently.
 */
#include "monitor/monitor_loop.h"

#include <algorithm>
#include <cmath>

#include "core/number_text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

bool finite(std::optional<double> value) { return value && std::isfinite(*value); }

// A percentage for the title: clamped to 0..100, rounded half away from zero.
std::string percent_value(double value)
{
    return core::fixed_text(round_half_away(std::clamp(value, 0.0, 100.0)), 0);
}

// Green below 50, yellow below 90, red from 90, judged on the rounded but unclamped figure.
std::string_view status_dot(double value)
{
    // Rounding first keeps the colour in step with the printed number: 49.5 prints as 50% and is
    // yellow, not green.
    const double rounded = round_half_away(value);
    if (rounded < 50)
        return "🟢";
    if (rounded < 90)
        return "🟡";
    return "🔴";
}

std::string dotted(std::string_view label, double value)
{
    return std::string(status_dot(value)) + " " + std::string(label) + " " + percent_value(value) + "%";
}

bool wants(const std::vector<std::string>& metrics, std::string_view metric)
{
    return std::ranges::find(metrics, metric) != metrics.end();
}

}  // namespace

std::string rate_text(double bytes_per_second)
{
    if (bytes_per_second < 1000)
        return core::fixed_text(bytes_per_second, 0) + " B/s";
    if (bytes_per_second < 1'000'000)
        return core::fixed_text(bytes_per_second / 1000, 1) + " KB/s";
    return core::fixed_text(bytes_per_second / 1'000'000, 1) + " MB/s";
}

// Each branch tests the name together with its figure, so an unknown name or a missing or
// non-finite figure falls through and adds nothing.
std::vector<std::string> menubar_stat_items(const std::vector<std::string>& metrics, const SystemSnapshot& snapshot,
    std::optional<double> free_percent, std::optional<double> cpu_temp_c, const Texts& texts)
{
    std::vector<std::string> items;
    for (const auto& metric : metrics) {
        if (metric == "cpu" && std::isfinite(snapshot.cpu.total)) {
            items.push_back(dotted("CPU", snapshot.cpu.total));
        } else if (metric == "memory" && std::isfinite(snapshot.memory.used_percent)) {
            items.push_back(dotted("RAM", snapshot.memory.used_percent));
        } else if (metric == "gpu" && finite(snapshot.gpu)) {
            items.push_back(dotted("GPU", *snapshot.gpu));
        } else if (metric == "battery" && snapshot.power.has_battery) {
            const auto percent = std::min<std::uint8_t>(snapshot.power.percent, 100);
            items.push_back(texts("tray.statBattery", {}) + " "
                + core::integer_text(static_cast<std::uint64_t>(percent)) + "%");
        } else if (metric == "disk" && finite(free_percent)) {
            items.push_back(texts("tray.statDiskFree", {}) + " " + percent_value(*free_percent) + "%");
        } else if (metric == "network" && snapshot.network.available && std::isfinite(snapshot.network.download_bps)
            && std::isfinite(snapshot.network.upload_bps)) {
            items.push_back("↓" + rate_text(snapshot.network.download_bps) + " ↑" + rate_text(snapshot.network.upload_bps));
        } else if (metric == "temperature" && finite(cpu_temp_c)) {
            items.push_back("CPU " + core::fixed_text(*cpu_temp_c, 0) + "°C");
        }
    }
    return items;
}

MonitorLoop::MonitorLoop(MonitorLoopOptions options) : options_(std::move(options)) {}

// The shell's answers are ignored, so shown_ turns false even if it refused either call.
void MonitorLoop::hide_stats()
{
    (void)options_.stats->set_title(std::nullopt);
    (void)options_.stats->set_visible(false);
    shown_ = false;
}

// Waits up to two steps, 500 ms by default, and less once wake is set. The alert state is reset on
// the way out, so nothing gathered earlier survives into a later enabling.
bool MonitorLoop::idle_pass()
{
    for (int i = 0; i < 2; ++i) {
        if (options_.settings->wake.load())
            break;
        if (!options_.sleep(options_.step))
            return false;
    }
    reset_all(alerts_);
    return true;
}

// Counts nominal steps rather than measured time: 5'000 ms in steps of 250 makes 20 sleeps, and
// 600 ms would make three. A wake returns true, since only a quit ends the loop.
bool MonitorLoop::wait_cycle(std::chrono::milliseconds length)
{
    for (auto waited = std::chrono::milliseconds(0); waited < length; waited += options_.step) {
        if (options_.settings->wake.load())
            return true;
        if (!options_.sleep(options_.step))
            return false;
    }
    return true;
}

bool MonitorLoop::cycle()
{
    MonitorSettings& shared = *options_.settings;
    // Cleared before the copy, so a change arriving after it leaves the flag set and is noticed
    // later in this cycle; clearing afterwards could swallow that change.
    shared.wake.store(false);
    const MonitorSettingsCopy settings = monitor_settings_copy(shared);
    // A threshold of 0 means that alert is off.
    const bool alerts_on = settings.cpu_threshold != 0 || settings.mem_threshold != 0;
    const auto cycle_length = settings.menubar_stats ? options_.stats_cycle : options_.alerts_cycle;

    // Done before any sampling so the title goes away promptly; shown_ spares the shell repeated
    // calls while hidden.
    if (shown_ && !settings.menubar_stats)
        hide_stats();
    if (!alerts_on) {
        alerts_.process_watch.clear();
        if (!settings.menubar_stats)
            return idle_pass();
        reset_trackers(alerts_);
    }

    SystemSnapshot snapshot;
    try {
        snapshot = options_.take_snapshot();
    } catch (const std::exception&) {
        // A snapshot fails only when its collector threads cannot start; that passes, and no
        // rule may stop the loop, so the cycle goes on as one without readings.
    }
    if (shared.wake.load())
        return true;  // the settings changed while sampling: start over with the new ones
    // The title and alert state are left untouched here, so a title already showing stays up.
    if (!has_readings(snapshot)) {
        // Sampling again at once would spend a snapshot's work every second on a machine whose
        // readings are missing; the next try waits a whole cycle, still watching the settings.
        return wait_cycle(cycle_length);
    }

    std::optional<double> free_percent;
    // The volume is read only when an alert rule or the disk item needs it; a failed read or a
    // zero total leaves the figure absent.
    if (alerts_on || (settings.menubar_stats && wants(settings.menubar_metrics, "disk"))) {
        if (auto space = options_.volume_space(); space && space->total_bytes != 0)
            free_percent = static_cast<double>(space->available_bytes) / static_cast<double>(space->total_bytes) * 100.0;
    }

    if (settings.menubar_stats) {
        std::optional<double> cpu_temp;
        if (wants(settings.menubar_metrics, "temperature"))
            cpu_temp = options_.read_sensors().cpu_temp_c;
        const auto items = menubar_stat_items(settings.menubar_metrics, snapshot, free_percent, cpu_temp, options_.texts);
        // With no usable figure the item is hidden rather than left with an old or blank title.
        if (items.empty()) {
            hide_stats();
        } else {
            std::string title;
            for (const auto& item : items)
                title += (title.empty() ? "" : "   ") + item;
            (void)options_.stats->set_title(std::move(title));
            (void)options_.stats->set_visible(true);
            shown_ = true;
        }
    }

    // Runs even with both thresholds at 0 when statistics are shown, while the other rules need at
    // least one threshold on.
    evaluate_threshold_rules(alerts_, settings, snapshot, options_.outlet);
    if (alerts_on)
        evaluate_other_rules(alerts_, snapshot, free_percent, options_.now(), options_.outlet);
    // The wait starts after the work, so the full period is the cycle length plus the sampling
    // time.
    return wait_cycle(cycle_length);
}

void MonitorLoop::run()
{
    while (cycle()) {
    }
}

}  // namespace brisklane::monitor
