#include "app/commands/command_areas.h"
#include "core/app_paths.h"
#include "privacy/full_disk_access.h"

namespace brisklane::app {
namespace {

Reply check_full_disk_access(const Args&, const CommandContext&)
{
    return Json(privacy::check_full_disk_access(core::home_env()));
}

Reply open_full_disk_access_settings(const Args&, const CommandContext&)
{
    auto opened = privacy::open_full_disk_access_settings();
    if (!opened)
        return std::unexpected(opened.error());
    return Json();
}

}  // namespace

void register_privacy_commands(CommandRegistry& registry)
{
    registry.add("check_full_disk_access", check_full_disk_access);
    registry.add("open_full_disk_access_settings", open_full_disk_access_settings);
}

}  // namespace brisklane::app
