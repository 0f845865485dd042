/*
 * Turns what privileged commands report into one result shape for the web UI and the unattended
 * run. The DNS flush and the memory purge go through the helper with the caller's prompt policy,
 * while the purgeable-space and Spotlight tasks go straight to the administrator prompt. All four
 * pass their outcome through result_of, which keeps real errors apart from runs that did nothing.
 * run_maintenance_command sits on top: it allows prompts and adds the action-log lines.
 */
#include "maintenance/maintenance_tasks.h"

#include "core/action_log.h"
#include "maintenance/mail_index.h"

namespace brisklane::maintenance {
namespace {

// Only a failed outcome becomes an error. A dismissed prompt and a prompt that was not permitted
// both come back as values with `cancelled` set, so a caller must test that flag before it reports
// work as done.
std::expected<MaintenanceResult, std::string> result_of(const PrivilegedOutcome& outcome, std::string_view task,
                                                        std::string_view done_message)
{
    if (!outcome)
        return std::unexpected(outcome.error());
    switch (*outcome) {
    case Privileged::Ran:
        return MaintenanceResult{std::string(task), false, std::string(done_message)};
    case Privileged::Cancelled:
        return MaintenanceResult{std::string(task), true, std::string(kCancelledMessage)};
    // Shares `cancelled` = true with a dismissed prompt; only the message after the switch tells
    // the two apart.
    case Privileged::NotAsked:
        break;
    }
    return MaintenanceResult{std::string(task), true, std::string(kNotAskedMessage)};
}

}  // namespace

void to_json(core::Json& out, const MaintenanceResult& result)
{
    out = {{"task", result.task}, {"status", result.cancelled ? "cancelled" : "ok"}, {"message", result.message}};
}

std::expected<MaintenanceResult, std::string> flush_dns_cache(const HelperPaths& paths, PromptPolicy policy)
{
    return result_of(run_maintenance_helper(HelperVerb::Flush, AdminLine::flush_dns(), paths, policy), "flush-dns",
        "DNS cache flushed. New lookups will use fresh records.");
}

std::expected<MaintenanceResult, std::string> purge_inactive_memory(const HelperPaths& paths, PromptPolicy policy)
{
    return result_of(run_maintenance_helper(HelperVerb::Purge, AdminLine::purge_memory(), paths, policy),
        "purge-memory", "Inactive memory purged.");
}

std::expected<MaintenanceResult, std::string> clear_purgeable_space()
{
    return result_of(run_admin_shell(AdminLine::clear_purgeable()), "clear-purgeable",
        "Asked macOS to reclaim purgeable space. Available space may take a moment to update.");
}

std::expected<MaintenanceResult, std::string> rebuild_spotlight_index()
{
    return result_of(run_admin_shell(AdminLine::rebuild_spotlight()), "rebuild-spotlight",
        "Spotlight index erased. macOS will re-index in the background over the next while.");
}

std::expected<MaintenanceResult, std::string> run_maintenance_command(MaintenanceTask task, const HelperPaths& paths)
{
    switch (task) {
    case MaintenanceTask::FlushDns:
        return flush_dns_cache(paths, PromptPolicy::Allowed);
    case MaintenanceTask::PurgeMemory: {
        auto result = purge_inactive_memory(paths, PromptPolicy::Allowed);
        // A dismissed prompt purged nothing, so it leaves no line.
        if (result && !result->cancelled)
            core::append_action_log("purge_memory", "Freed inactive memory");
        return result;
    }
    case MaintenanceTask::ClearPurgeable: {
        auto result = clear_purgeable_space();
        // Tests only for an error, so a dismissed prompt is logged too, with "Cancelled — no
        // changes were made." as its text.
        if (result)
            core::append_action_log("clear_purgeable", result->message);
        return result;
    }
    case MaintenanceTask::RebuildSpotlight:
        return rebuild_spotlight_index();
    case MaintenanceTask::ReindexMail:
        break;
    }
    // Reached only by ReindexMail, the one case that breaks out of the switch.
    auto result = reset_mail_index();
    if (result)
        core::append_action_log("reindex_mail", result->message);
    return result;
}

}  // namespace brisklane::maintenance
