#pragma once  // src/monitor/monitor_settings.h: what the page tells the background monitoring

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace brisklane::monitor {

// The low-disk alert percentage. 10 until the page sets it; from then on 1 to 95.
struct LowDiskThreshold {
    std::atomic<std::uint8_t> percent{10};
};

// The monitor loop's settings. The list of menu-bar metrics is the only field behind the
// lock; the single-byte fields are atomics written without it. No ordering between the
// list and the bytes is promised. An empty list stands for the default cpu, memory, gpu.
struct MonitorSettings {
    mutable std::mutex mutex;
    std::vector<std::string> menubar_metrics;  // at most 4, no repeats
    std::atomic<std::uint8_t> cpu_threshold{0};  // 0 = off, otherwise 50 to 100
    std::atomic<std::uint8_t> mem_threshold{0};
    std::atomic<bool> menubar_stats{false};
    std::atomic<bool> wake{false};  // raised by every change, cleared by the monitor loop
};

// A plain copy of MonitorSettings, as the commands answer it.
struct MonitorSettingsCopy {
    std::uint8_t cpu_threshold = 0;
    std::uint8_t mem_threshold = 0;
    bool menubar_stats = false;
    std::vector<std::string> menubar_metrics;
};

inline void to_json(core::Json& out, const MonitorSettingsCopy& s)
{
    out = {{"cpu_threshold", s.cpu_threshold}, {"mem_threshold", s.mem_threshold},
        {"menubar_stats", s.menubar_stats}, {"menubar_metrics", s.menubar_metrics}};
}

// The monitor history's database file: a lock around setting an unreadable one aside, and the
// file set aside that the page has not been told of yet.
struct HistoryFile {
    std::mutex mutex;  // taken after HistoryRecorder::mutex when a caller holds both
    std::optional<std::filesystem::path> untold_set_aside;
};

// Whether the monitor history is recorded, and for how many days.
struct HistoryRecorder {
    std::mutex mutex;
    std::optional<std::uint16_t> retention_days;  // nullopt: not recording
    HistoryFile file;
};

// The copy every reader sees: under the lock, the list (empty replaced by cpu, memory, gpu).
[[nodiscard]] MonitorSettingsCopy monitor_settings_copy(const MonitorSettings& settings);

// Applies a change from the page: the metric list (when given) loses its repeats and is cut
// to 4; each threshold maps 0 to 0, 1..50 to 50 and 100..255 to 100; then the wake flag rises.
// Returns the copy after the change.
MonitorSettingsCopy apply_monitor_settings(MonitorSettings& settings, std::uint8_t cpu_threshold,
    std::uint8_t mem_threshold, bool menubar_stats, const std::optional<std::vector<std::string>>& metrics);

// The stored low-disk percentage for a requested one: 0 becomes 1, above 95 becomes 95.
[[nodiscard]] std::uint8_t clamp_low_disk_threshold(std::uint8_t percent);

// Recording for a stored retention: 30, 90, 180 or 365 days record, anything else does not.
[[nodiscard]] std::optional<std::uint16_t> history_retention_from_days(std::int64_t days);

}  // namespace brisklane::monitor
