#include "app/scheduled_start.h"

#include "core/file_read.h"
#include "core/json.h"

#include <sys/stat.h>

namespace brisklane::app {

std::string scheduled_start_line(const std::expected<std::filesystem::path, std::string>& app_data_dir)
{
    if (!app_data_dir)
        return "Failed to load schedule: " + app_data_dir.error();
    const auto file = *app_data_dir / "cleanup_schedule.json";
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return "No cleanup schedule configured; nothing to do.";
    auto text = core::read_file(file);
    if (!text)
        return "Failed to load schedule: Could not read cleanup schedule: " + text.error();
    auto schedule = core::parse_json_strict(*text);
    if (!schedule)
        return "Failed to load schedule: Could not parse cleanup schedule: " + schedule.error();
    const auto enabled = schedule->is_object() ? schedule->find("enabled") : schedule->end();
    if (!schedule->is_object() || enabled == schedule->end() || !enabled->is_boolean())
        return "Failed to load schedule: Could not parse cleanup schedule: missing field `enabled`";
    if (!enabled->get<bool>())
        return "Scheduled cleanup is disabled; nothing to do.";
    return "Scheduled cleanup is not available in this build; nothing was cleaned.";
}

}  // namespace brisklane::app
