#include "app/app_state.h"
#include "app/commands/command_areas.h"

namespace brisklane::app {
namespace {

// The page shows the percentage that was stored, which differs from the one sent above 95.
// The new threshold is judged at once, not at the watcher's next periodic check.
Reply set_low_disk_threshold(const Args& args, const CommandContext& context)
{
    const auto stored = monitor::clamp_low_disk_threshold(static_cast<std::uint8_t>(args.unsigned_number("percent")));
    context.state.low_disk->percent.store(stored, std::memory_order_relaxed);
    if (context.state.low_disk_watcher)
        context.state.low_disk_watcher->request_check();
    return Json(stored);
}

Reply get_low_disk_threshold(const Args&, const CommandContext& context)
{
    return Json(context.state.low_disk->percent.load(std::memory_order_relaxed));
}

Reply set_monitor_settings(const Args& args, const CommandContext& context)
{
    return Json(monitor::apply_monitor_settings(*context.state.monitor,
        static_cast<std::uint8_t>(args.unsigned_number("cpuThreshold")),
        static_cast<std::uint8_t>(args.unsigned_number("memThreshold")), args.boolean("menubarStats"),
        args.optional_texts("menubarMetrics")));
}

Reply get_monitor_settings(const Args&, const CommandContext& context)
{
    return Json(monitor::monitor_settings_copy(*context.state.monitor));
}

}  // namespace

void register_monitor_state_commands(CommandRegistry& registry)
{
    registry.add("set_low_disk_threshold", set_low_disk_threshold);
    registry.add("get_low_disk_threshold", get_low_disk_threshold);
    registry.add("set_monitor_settings", set_monitor_settings);
    registry.add("get_monitor_settings", get_monitor_settings);
}

}  // namespace brisklane::app
