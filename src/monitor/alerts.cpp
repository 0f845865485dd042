/*
 * Evaluates the monitor's alert rules once per cycle, keeping what must survive between cycles in
 * the caller's MonitorAlertState. Each rule stores the result of fire_alert as its fired flag, so
 * a delivered alert stays quiet until the rule re-arms, while a failed one is tried again on the
 * next cycle that still qualifies. Conditions that must last a minute go through track; the
 * threshold rules compare the snapshot with the user's settings, and the other rules use the fixed
 * limits below.
 */
#include "monitor/alerts.h"

#include <cmath>
#include <iostream>

#include "core/number_text.h"

namespace brisklane::monitor {
namespace {

using std::chrono::seconds;

constexpr std::uint32_t cpu_streak_needed = 3;
constexpr double hot_process_percent = 90.0;
constexpr std::uint64_t memory_growth_bytes = 536'870'912;  // 512 MiB
constexpr double heavy_bytes_per_second = 104'857'600.0;     // 100 MiB/s
constexpr double low_disk_percent = 10.0;
constexpr auto active_run = seconds(60);
// Cycles 35 s apart still count as one run; 41 s apart, the run starts again, since nothing is
// known about the time between.
constexpr auto longest_gap = seconds(40);
constexpr std::string_view heavy_body = "Activity has reached 100 MiB/s for a minute.";

void write(const AlertOutlet& outlet, const std::string& line)
{
    std::ostream& out = outlet.log != nullptr ? *outlet.log : std::cerr;
    out << ("[Brisklane Alert] " + line + "\n") << std::flush;
}

std::string whole(double value) { return core::fixed_text(value, 0); }

// One cycle of a condition that must last a minute.
void track(ActivityTracker& tracker, bool active, MonotonicTime now, const AlertOutlet& outlet,
    std::string_view title, std::string_view body)
{
    // One inactive cycle forgets the whole run, including the fired flag, which re-arms the alert.
    if (!active) {
        tracker = {};
        return;
    }
    if (tracker.last && now - *tracker.last > longest_gap) {
        tracker.since = now;  // the loop was held up: the minute starts again
        tracker.fired = false;
    } else if (!tracker.since) {
        tracker.since = now;
    }
    tracker.last = now;
    // Active cycles at 0, 20, 40 and 60 s fire at 60 s. The time is measured from the run's start,
    // not counted in cycles.
    if (now - *tracker.since >= active_run && !tracker.fired)
        tracker.fired = fire_alert(outlet, title, body);
}

// Both directions count together: 60 and 45 MiB/s pass the limit though neither does alone. A sum
// that is NaN or infinite counts as not heavy.
bool heavy(bool available, double a, double b)
{
    const double sum = a + b;
    return available && std::isfinite(sum) && sum >= heavy_bytes_per_second;
}

void watch_processes(MonitorAlertState& state, const SystemSnapshot& snapshot, MonotonicTime now,
    const AlertOutlet& outlet)
{
    // The map is rebuilt from the current listing, so entries of processes that have ended are
    // dropped here.
    auto previous = std::move(state.process_watch);
    state.process_watch.clear();
    for (const auto& row : snapshot.all_processes) {
        ProcessWatchEntry entry;
        const auto old = previous.find(row.pid);
        // A pid alone may have been reused. A different name or an elapsed time that went down,
        // say from 500 s to 3 s, means a new process with fresh trackers; when either time is
        // missing the name alone decides.
        const bool same_process = old != previous.end() && old->second.name == row.name
            && !(old->second.elapsed_secs && row.elapsed_secs && *old->second.elapsed_secs > *row.elapsed_secs);
        if (same_process) {
            entry = std::move(old->second);
        } else {
            entry.name = row.name;
            entry.min_memory = row.memory;
        }
        // The old entry may have been moved from just above, so a second row with the same pid
        // must not find it.
        if (old != previous.end())
            previous.erase(old);
        entry.elapsed_secs = row.elapsed_secs;

        track(entry.hot, std::isfinite(row.cpu) && row.cpu >= hot_process_percent, now, outlet,
            "Sustained process CPU use", row.name + " has used at least 90% of one CPU core for a minute.");
        // The baseline only goes down. From a low of 300 MiB the alert fires at 812 MiB, and only
        // a return to 300 MiB or less re-arms it. The second branch runs only above the baseline,
        // so its unsigned subtraction cannot wrap.
        if (row.memory <= entry.min_memory) {
            entry.min_memory = row.memory;
            entry.mem_alerted = false;
        } else if (row.memory - entry.min_memory >= memory_growth_bytes && !entry.mem_alerted) {
            entry.mem_alerted = fire_alert(outlet, "Process memory growth",
                row.name + " has grown by at least 512 MiB while being monitored.");
        }
        state.process_watch[row.pid] = std::move(entry);
    }
}

}  // namespace

bool fire_alert(const AlertOutlet& outlet, std::string_view title, std::string_view body)
{
    auto permission = notification_permission(outlet.notifications);
    // The answer to the request replaces the unknown state, so a permission granted now lets this
    // same alert through.
    if (permission == NotificationPermission::Unknown)
        permission = request_notification_authorization(outlet.notifications);
    if (permission != NotificationPermission::Granted) {
        write(outlet, "Notification permission: " + std::string(permission_name(permission)));
        return false;
    }
    if (auto posted = post_notification(outlet.notifications, title, body); !posted) {
        write(outlet, "failed to show '" + std::string(title) + "' notification: " + posted.error());
        return false;
    }
    return true;
}

void evaluate_threshold_rules(MonitorAlertState& state, const MonitorSettingsCopy& settings,
    const SystemSnapshot& snapshot, const AlertOutlet& outlet)
{
    const double cpu = snapshot.cpu.total;
    if (settings.cpu_threshold == 0) {
        state.cpu_streak = 0;
        state.cpu_fired = false;
    } else {
        const bool above = cpu > settings.cpu_threshold;
        // The streak stops at its maximum, because wrapping to 0 would look like the end of the
        // condition and re-arm the alert. With a threshold of 80, readings of 85, 90 and 81 fire
        // on the third, while a reading of exactly 80 starts the count again.
        state.cpu_streak = above ? (state.cpu_streak == UINT32_MAX ? UINT32_MAX : state.cpu_streak + 1) : 0;
        if (above && state.cpu_streak >= cpu_streak_needed) {
            if (!state.cpu_fired) {
                const std::string limit = core::integer_text(static_cast<std::int64_t>(settings.cpu_threshold));
                state.cpu_fired = fire_alert(outlet, outlet.texts("alert.cpu.title", {}),
                    outlet.texts("alert.cpu.body", {{"limit", limit}, {"now", whole(cpu)}}));
            }
        } else {
            state.cpu_fired = false;
        }
    }

    const double memory = snapshot.memory.used_percent;
    // The negated comparison makes a NaN reading count as not above the threshold.
    if (settings.mem_threshold == 0 || !(memory > settings.mem_threshold)) {
        state.mem_fired = false;
    } else if (!state.mem_fired) {
        const std::string limit = core::integer_text(static_cast<std::int64_t>(settings.mem_threshold));
        state.mem_fired = fire_alert(outlet, outlet.texts("alert.mem.title", {}),
            outlet.texts("alert.mem.body", {{"limit", limit}, {"now", whole(memory)}}));
    }
}

void evaluate_other_rules(MonitorAlertState& state, const SystemSnapshot& snapshot,
    std::optional<double> free_percent, MonotonicTime now, const AlertOutlet& outlet)
{
    watch_processes(state, snapshot, now, outlet);
    track(state.disk, heavy(snapshot.disk_io.available, snapshot.disk_io.read_bps, snapshot.disk_io.write_bps), now,
        outlet, "Heavy disk activity", heavy_body);
    track(state.network,
        heavy(snapshot.network.available, snapshot.network.download_bps, snapshot.network.upload_bps), now, outlet,
        "Heavy network activity", heavy_body);

    // An unknown percentage leaves the flag alone, so a gap in the readings does not repeat an
    // alert already shown. Exactly 10 % counts as enough space.
    if (free_percent) {
        if (!(*free_percent < low_disk_percent)) {
            state.low_disk_fired = false;
        } else if (!state.low_disk_fired) {
            state.low_disk_fired = fire_alert(outlet, outlet.texts("alert.lowDisk.title", {}),
                outlet.texts("alert.lowDisk.body2", {{"pct", whole(*free_percent)}}));
        }
    }

    const auto thermal = outlet.thermal_state ? outlet.thermal_state() : std::nullopt;
    // Unlike the disk rule, a missing reading re-arms this one, as does any state other than 2 or
    // 3.
    if (!(thermal && (*thermal == 2 || *thermal == 3))) {
        state.thermal_fired = false;
    } else if (!state.thermal_fired) {
        state.thermal_fired = fire_alert(outlet, outlet.texts("alert.hot.title", {}), outlet.texts("alert.hot.body", {}));
    }
}

void reset_trackers(MonitorAlertState& state)
{
    state.disk = {};
    state.network = {};
}

// The per-process entries in process_watch are kept, with their baselines and flags.
void reset_all(MonitorAlertState& state)
{
    state.cpu_fired = false;
    state.cpu_streak = 0;
    state.mem_fired = false;
    state.low_disk_fired = false;
    state.thermal_fired = false;
    reset_trackers(state);
}

}  // namespace brisklane::monitor
