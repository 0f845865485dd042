/*
 * Answers requests about mounted volumes and cloud folders by passing the arguments to the storage
 * functions and wrapping what comes back. An absent "scanId" is passed on as absent, not as an
 * empty text. Only icloud_summary unwraps its result by hand, since it has three outcomes.
 */
#include "app/commands/command_areas.h"
#include "storage/cloud_providers.h"
#include "storage/disk_breakdown.h"
#include "storage/icloud.h"
#include "storage/volume_holders.h"

namespace brisklane::app {
namespace {

Reply get_disk_breakdown(const Args&, const CommandContext&)
{
    return value_or_error(storage::get_disk_breakdown());
}

Reply list_volume_holders(const Args& args, const CommandContext&)
{
    return value_or_error(storage::list_volume_holders(args.text("path")));
}

Reply eject_volume(const Args& args, const CommandContext&)
{
    return null_or_error(storage::eject_volume(args.text("path")));
}

// Null when there is no iCloud Drive folder to walk.
Reply icloud_summary(const Args& args, const CommandContext&)
{
    // The result has two layers: the outer one tells failure from success, the inner one whether
    // there was a folder.
    auto summary = storage::icloud_summary(args.optional_text("scanId"));
    if (!summary)
        return std::unexpected(summary.error());
    // One star reaches the inner optional, two reach the summary itself; the outer error was
    // handled above, so both are valid here.
    return *summary ? Json(**summary) : Json();
}

Reply scan_cloud_providers(const Args& args, const CommandContext&)
{
    return value_or_error(storage::scan_cloud_providers(args.optional_text("scanId")));
}

Reply scan_icloud_evictable(const Args& args, const CommandContext&)
{
    return value_or_error(storage::scan_icloud_evictable(args.optional_text("scanId")));
}

Reply evict_icloud_paths(const Args& args, const CommandContext&)
{
    // There is no error branch here, so whatever the caller learns about the eviction has to be in
    // the returned value.
    return Json(storage::evict_icloud_paths(args.texts("paths")));
}

}  // namespace

void register_volume_commands(CommandRegistry& registry)
{
    registry.add("get_disk_breakdown", get_disk_breakdown);
    registry.add("list_volume_holders", list_volume_holders);
    registry.add("eject_volume", eject_volume);
    registry.add("icloud_summary", icloud_summary);
    registry.add("scan_cloud_providers", scan_cloud_providers);
    registry.add("scan_icloud_evictable", scan_icloud_evictable);
    registry.add("evict_icloud_paths", evict_icloud_paths);
}

}  // namespace brisklane::app
