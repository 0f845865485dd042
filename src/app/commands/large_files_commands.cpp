/*
 * Finds files above a size and age limit and deletes the ones the caller picks. The scan reports
 * progress through the shell while it runs and returns its list at the end; the delete command is
 * separate and works only from the paths it is sent.
 */
#include "app/commands/command_areas.h"
#include "core/json.h"
#include "shell/shell.h"
#include "storage/large_files.h"

namespace brisklane::app {
namespace {

// scan_large_old_files {"minSizeMb", "minAgeDays", "paths"?, "scanId"?}: the list; "large://progress" while it runs.
Reply scan_large_old_files(const Args& args, const CommandContext& context)
{
    storage::LargeProgressSink emit;
    // With no shell the sink is left default-constructed, and the scan is still started.
    if (context.shell != nullptr)
        emit = [shell = context.shell](const storage::LargeProgress& progress) {
            shell->emit("large://progress", core::dump_compact(core::Json(progress)));
        };
    // Both limits must be sent, while paths and scanId may be absent and travel on as empty
    // optionals.
    auto files = storage::scan_large_old_files(storage::LargeScanRequest{
        .min_size_mb = args.unsigned_number("minSizeMb"),
        .min_age_days = static_cast<std::uint32_t>(args.unsigned_number("minAgeDays")),
        .paths = args.optional_texts("paths"),
        .scan_id = args.optional_text("scanId"),
        .emit = std::move(emit),
    });
    if (!files)
        return std::unexpected(files.error());
    return storage::large_files_json(*files);
}

// delete_large_files {"paths", "dryRun"?}
Reply delete_large_files(const Args& args, const CommandContext&)
{
    // Only an explicit dryRun of true asks for a preview; leaving it out deletes.
    return value_or_error(storage::delete_large_files(args.texts("paths"), args.optional_boolean("dryRun").value_or(false)));
}

}  // namespace

void register_large_files_commands(CommandRegistry& registry)
{
    registry.add("scan_large_old_files", scan_large_old_files);
    registry.add("delete_large_files", delete_large_files);
}

}  // namespace brisklane::app
