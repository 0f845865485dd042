#pragma once  // src/monitor/alerts.h: the monitor loop's alert rules, each firing once until its condition ends

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "monitor/background.h"
#include "monitor/monitor_settings.h"
#include "monitor/notifications.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

// The uptime clock: it stops while the machine sleeps, so a sleep is never a gap.
using MonotonicTime = std::chrono::steady_clock::time_point;

// A condition that must hold for a minute: when its current run began, its last active cycle.
struct ActivityTracker {
    std::optional<MonotonicTime> since;
    std::optional<MonotonicTime> last;
    bool fired = false;
};

struct ProcessWatchEntry {
    std::optional<std::uint64_t> elapsed_secs;
    std::string name;
    ActivityTracker hot;
    std::uint64_t min_memory = 0;
    bool mem_alerted = false;
};

// Owned by the monitor loop's thread alone; never saved.
struct MonitorAlertState {
    bool cpu_fired = false;
    std::uint32_t cpu_streak = 0;
    bool mem_fired = false;
    bool low_disk_fired = false;
    bool thermal_fired = false;
    ActivityTracker disk;
    ActivityTracker network;
    std::unordered_map<std::uint32_t, ProcessWatchEntry> process_watch;
};

// What the rules need besides the snapshot: the way to the notification centre, the texts,
// the trace (standard error when null) and the thermal pressure (0 nominal … 3 critical;
// nothing where the system does not report it).
struct AlertOutlet {
    Notifications notifications;
    Texts texts;
    std::ostream* log = nullptr;
    std::function<std::optional<int>()> thermal_state;
};

// Asks for permission while it is undecided and posts; whether the notification was delivered.
// A failure writes one "[Brisklane Alert]" line.
bool fire_alert(const AlertOutlet& outlet, std::string_view title, std::string_view body);

// The processor rule (above the threshold for three cycles in a row) and the memory rule
// (above it now). Strict comparisons; a threshold of 0 turns a rule off and re-arms it.
void evaluate_threshold_rules(MonitorAlertState& state, const MonitorSettingsCopy& settings,
    const SystemSnapshot& snapshot, const AlertOutlet& outlet);

// Per process (a minute at 90 % of a core or more; 512 MiB of growth above its lowest), then
// heavy disk and network (100 MiB/s for a minute), low disk (below a fixed 10 %, when the
// free percentage is known) and thermal pressure (serious or critical), in this order.
void evaluate_other_rules(MonitorAlertState& state, const SystemSnapshot& snapshot,
    std::optional<double> free_percent, MonotonicTime now, const AlertOutlet& outlet);

// Both activity trackers empty.
void reset_trackers(MonitorAlertState& state);
// Every flag false, the streak 0, both trackers empty.
void reset_all(MonitorAlertState& state);

}  // namespace brisklane::monitor
