#include <unistd.h>

#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "app/native_texts.h"
#include "core/action_log.h"
#include "monitor/hardware_health.h"
#include "monitor/health_summary.h"
#include "monitor/network_apps.h"
#include "monitor/process_control.h"
#include "monitor/processes.h"
#include "monitor/sampler.h"
#include "monitor/sensors.h"

namespace brisklane::app {
namespace {

// Every call samples the machine anew and compares with the latest sample of the view's
// previous call or the monitor loop, when one is recent (docs/monitor.md).
Reply get_system_snapshot(const Args&, const CommandContext& context)
{
    const auto snapshot = context.state.snapshots->take(monitor::ProcessDisk::Read, monitor::view_sample_max_age);
    if (!monitor::has_readings(snapshot))
        return std::unexpected(std::string(monitor::no_readings_error));
    return Json(snapshot);
}

// 3 rows when the page asks for no number, never fewer than 1 or more than 20.
std::size_t ranking_limit(const Args& args)
{
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(args.optional_unsigned_number("limit").value_or(3), 1, 20));
}

Reply get_top_apps(const Args& args, const CommandContext&)
{
    return Json(monitor::list_top_apps(ranking_limit(args)));
}

Reply get_top_network_apps(const Args& args, const CommandContext&)
{
    return Json(monitor::sample_network_apps(ranking_limit(args)));
}

Reply get_hardware_health(const Args&, const CommandContext&)
{
    return Json(monitor::read_power_and_disk_health());
}

Reply get_drive_health(const Args&, const CommandContext&)
{
    return Json(monitor::read_drive_health());
}

Reply get_health_summary(const Args&, const CommandContext& context)
{
    return value_or_error(monitor::build_health_summary(*context.state.hardware_health, monitor::system_health_sources()));
}

// A successful quit is recorded in the action log; a log that cannot be written does not
// change the answer.
Reply quit_process(const Args& args, const CommandContext&)
{
    const auto pid = static_cast<std::uint32_t>(args.unsigned_number("pid"));
    const std::string name = args.text("name");
    auto opener = monitor::make_system_process_opener();
    auto quit = monitor::quit_own_process(pid, name, *opener, monitor::this_process_asker());
    if (quit)
        core::append_action_log("quit_process", name + " (pid " + std::to_string(pid) + ")");
    return value_or_error(quit);
}

Reply get_process_details(const Args& args, const CommandContext&)
{
    return value_or_error(monitor::read_process_details(static_cast<std::uint32_t>(args.unsigned_number("pid")),
        args.text("name")));
}

Reply get_sensors(const Args&, const CommandContext&)
{
    return Json(monitor::read_system_sensors());
}

// The one command whose failure is a normal answer: the page shows the text as the status.
Reply get_notification_permission_status(const Args&, const CommandContext& context)
{
    try {
        return Json(std::string(monitor::permission_name(monitor::notification_permission(context.state.notifications))));
    } catch (const std::exception& error) {
        return Json(std::string("error: ") + error.what());
    }
}

Reply request_notification_permission(const Args&, const CommandContext& context)
{
    return Json(std::string(monitor::permission_name(monitor::request_notification_permission(context.state.notifications))));
}

Reply send_test_notification(const Args&, const CommandContext& context)
{
    return null_or_error(monitor::post_notification(context.state.notifications, translate("test.title"),
        translate("test.body")));
}

}  // namespace

void register_monitor_commands(CommandRegistry& registry)
{
    registry.add("get_system_snapshot", get_system_snapshot);
    registry.add("get_top_apps", get_top_apps);
    registry.add("get_top_network_apps", get_top_network_apps);
    registry.add("get_sensors", get_sensors);
    registry.add("get_hardware_health", get_hardware_health);
    registry.add("get_drive_health", get_drive_health);
    registry.add("get_health_summary", get_health_summary);
    registry.add("quit_process", quit_process);
    registry.add("get_process_details", get_process_details);
    registry.add("get_notification_permission_status", get_notification_permission_status);
    registry.add("request_notification_permission", request_notification_permission);
    registry.add("send_test_notification", send_test_notification);
}

}  // namespace brisklane::app
