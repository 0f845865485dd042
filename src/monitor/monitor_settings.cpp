/*
 * Forces requested monitor settings into their allowed ranges, stores them in the shared settings
 * object and hands back plain copies. A change stores its values first, raises the wake flag next
 * and then builds its answer through the ordinary copy function, so the caller sees the stored
 * values, not the requested ones.
 */
#include "monitor/monitor_settings.h"

#include <algorithm>

namespace brisklane::monitor {
namespace {

std::uint8_t clamp_alert_threshold(std::uint8_t percent)
{
    // Zero must leave before the clamp, which would turn "off" into 50.
    if (percent == 0)
        return 0;
    return std::clamp<std::uint8_t>(percent, 50, 100);
}

}  // namespace

MonitorSettingsCopy monitor_settings_copy(const MonitorSettings& settings)
{
    std::lock_guard lock(settings.mutex);
    MonitorSettingsCopy copy;
    copy.menubar_metrics = settings.menubar_metrics;
    if (copy.menubar_metrics.empty())
        copy.menubar_metrics = {"cpu", "memory", "gpu"};
    copy.menubar_stats = settings.menubar_stats.load(std::memory_order_relaxed);
    copy.cpu_threshold = settings.cpu_threshold.load(std::memory_order_relaxed);
    copy.mem_threshold = settings.mem_threshold.load(std::memory_order_relaxed);
    return copy;
}

MonitorSettingsCopy apply_monitor_settings(MonitorSettings& settings, std::uint8_t cpu_threshold,
    std::uint8_t mem_threshold, bool menubar_stats, const std::optional<std::vector<std::string>>& metrics)
{
    if (metrics) {
        std::vector<std::string> kept;
        for (const auto& metric : *metrics) {
            if (kept.size() == 4)
                break;
            if (std::ranges::find(kept, metric) == kept.end())
                kept.push_back(metric);
        }
        // Locked only for the swap and released with this block: monitor_settings_copy locks the
        // same non-recursive mutex below.
        std::lock_guard lock(settings.mutex);
        settings.menubar_metrics = std::move(kept);
    }
    settings.cpu_threshold.store(clamp_alert_threshold(cpu_threshold), std::memory_order_relaxed);
    settings.mem_threshold.store(clamp_alert_threshold(mem_threshold), std::memory_order_relaxed);
    settings.menubar_stats.store(menubar_stats, std::memory_order_relaxed);
    // Raised after the stores above, so a loop that sees it finds the new values.
    settings.wake.store(true);
    return monitor_settings_copy(settings);
}

std::uint8_t clamp_low_disk_threshold(std::uint8_t percent)
{
    return std::clamp<std::uint8_t>(percent, 1, 95);
}

std::optional<std::uint16_t> history_retention_from_days(std::int64_t days)
{
    // Matched at full width before narrowing, so 65566 cannot wrap round to 30.
    switch (days) {
    case 30:
    case 90:
    case 180:
    case 365: return static_cast<std::uint16_t>(days);
    default: return std::nullopt;
    }
}

}  // namespace brisklane::monitor
