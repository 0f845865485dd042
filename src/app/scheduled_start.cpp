#include "app/scheduled_start.h"

#include "core/cleanup_schedule.h"

namespace brisklane::app {

std::string scheduled_start_line(const std::expected<std::filesystem::path, std::string>& app_data_dir)
{
    auto schedule = core::load_cleanup_schedule(app_data_dir);
    if (!schedule)
        return "Failed to load schedule: " + schedule.error();
    if (!*schedule)
        return "No cleanup schedule configured; nothing to do.";
    if (!(*schedule)->enabled)
        return "Scheduled cleanup is disabled; nothing to do.";
    return "Scheduled cleanup is not available in this build; nothing was cleaned.";
}

}  // namespace brisklane::app
