/*
 * Offers the storage insights scan as a single command that streams progress through the shell,
 * when there is one, and replies with the finished report or the error text.
 */
#include "app/commands/command_areas.h"
#include "core/json.h"
#include "insights/insights.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

// get_storage_insights {"scanId"?}: the report; "insights://progress" to every web view meanwhile.
Reply get_storage_insights(const Args& args, const CommandContext& context)
{
    insights::InsightsProgressSink emit;
    if (context.shell != nullptr)
        emit = [shell = context.shell](const insights::InsightsProgress& progress) {
            // The event carries JSON text, so the progress value is serialised before it is
            // emitted.
            shell->emit("insights://progress", core::dump_compact(core::Json(progress)));
        };
    // scan_junk is passed value-initialised, which leaves its handling to get_storage_insights.
    return value_or_error(insights::get_storage_insights(insights::InsightsRequest{
        .scan_id = args.optional_text("scanId"),
        .emit = std::move(emit),
        .applications_root = junk::kApplicationsRoot,
        .scan_junk = {},
    }));
}

}  // namespace

void register_insights_commands(CommandRegistry& registry)
{
    registry.add("get_storage_insights", get_storage_insights);
}

}  // namespace brisklane::app
