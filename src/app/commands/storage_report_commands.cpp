// Commands that explain where a volume's space went: changes between two scans, quick estimates
// before a scan, the "System Data" breakdown and the local snapshots.

#include "app/commands/command_areas.h"
#include "storage/estimate.h"
#include "storage/local_snapshots.h"
#include "storage/storage_changes.h"
#include "storage/system_data.h"

namespace brisklane::app {
namespace {

Reply get_storage_changes(const Args& args, const CommandContext&)
{
    return value_or_error(storage::diff_storage_snapshots(args.optional_text("volume").value_or("/")));
}

Reply estimate_reclaimable(const Args& args, const CommandContext&)
{
    return value_or_error(storage::estimate_reclaimable(args.texts("categories"), args.optional_text("scanId")));
}

Reply get_system_data(const Args&, const CommandContext&)
{
    return Json(storage::measure_system_data());
}

Reply list_local_snapshots(const Args&, const CommandContext&)
{
    return value_or_error(storage::tmutil_list_local_snapshots());
}

Reply delete_local_snapshot(const Args& args, const CommandContext&)
{
    return null_or_error(storage::tmutil_delete_local_snapshot(args.text("date")));
}

}  // namespace

void register_storage_report_commands(CommandRegistry& registry)
{
    registry.add("get_storage_changes", get_storage_changes);
    registry.add("estimate_reclaimable", estimate_reclaimable);
    registry.add("get_system_data", get_system_data);
    registry.add("list_local_snapshots", list_local_snapshots);
    registry.add("delete_local_snapshot", delete_local_snapshot);
}

}  // namespace brisklane::app
