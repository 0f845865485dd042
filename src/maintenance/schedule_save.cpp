/*
 * Saves the schedule first and installs the helper second, so a failed or dismissed installation
 * leaves the schedule and its agent in place. schedule_needs_helper decides whether the second
 * step happens at all.
 */
#include "maintenance/schedule_save.h"

#include "maintenance/maintenance_helper.h"

namespace brisklane::maintenance {

void to_json(core::Json& out, const ScheduleSaveResult& result)
{
    out = {{"helper_needed", result.helper_needed}, {"helper_authorized", result.helper_authorized}};
}

bool schedule_needs_helper(const CleanupSchedule& schedule)
{
    if (!schedule.enabled)
        return false;
    if (schedule.cleanup_type == "smart-care")
        return true;
    // "both" without steps counts as needing the helper; "both" with only caches and Trash does
    // not, and neither does "junk".
    return schedule.cleanup_type == "both"
        && (!schedule.steps || schedule.steps->flush_dns || schedule.steps->purge_memory);
}

std::expected<ScheduleSaveResult, std::string> save_schedule_with_helper(
    const CleanupSchedule& schedule, const AgentEnvironment& environment, const HelperPaths& helper)
{
    if (auto applied = apply_cleanup_schedule(schedule, environment); !applied)
        return std::unexpected(applied.error());
    if (!schedule_needs_helper(schedule))
        return ScheduleSaveResult{};
    if (maintenance_helper_is_current(helper))
        return ScheduleSaveResult{true, true};
    auto installed = install_maintenance_helper_files(helper);
    if (!installed)
        return std::unexpected(installed.error());
    // A dismissed prompt gives {true, false}, which tells the web UI that the schedule was saved
    // without its helper.
    return ScheduleSaveResult{true, *installed == Privileged::Ran};
}

}  // namespace brisklane::maintenance
