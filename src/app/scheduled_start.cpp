#include "app/scheduled_start.h"

#include "app/native_texts.h"
#include "maintenance/cleanup_schedule.h"
#include "maintenance/system_paths.h"
#include "monitor/notifications.h"

namespace brisklane::app {

std::string scheduled_start_text(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                 const maintenance::ScheduledRunServices& services)
{
    auto schedule = maintenance::load_cleanup_schedule(app_data_dir);
    if (!schedule)
        return "Failed to load schedule: " + schedule.error();
    if (!*schedule)
        return "No cleanup schedule configured; nothing to do.";
    if (!(*schedule)->enabled)
        return "Scheduled cleanup is disabled; nothing to do.";
    return maintenance::run_scheduled_cleanup(**schedule, services);
}

maintenance::ScheduledRunServices scheduled_run_services()
{
    auto services = maintenance::default_scheduled_run_services(maintenance::helper_paths(), translate_with);
#ifndef __APPLE__
    // Without osascript the summary shows through the desktop's notification service, which the
    // user manager's session bus reaches; a run outside any session shows nothing.
    services.notify = [](const std::string& body, const std::string& title) {
        (void)monitor::post_notification(monitor::Notifications{monitor::make_desktop_notification_centre()}, title, body);
    };
#endif
    return services;
}

}  // namespace brisklane::app
