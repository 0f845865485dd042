/*
 * Runs the two duplicate scans, the re-check of sampled groups and the deletion of chosen paths as
 * commands. The bodies convert request arguments to the types of the duplicates module and hand
 * its result back as the reply. Only the main scan uses the command context, to send progress
 * through the shell while it works.
 */
#include <iostream>

#include "app/commands/command_areas.h"
#include "core/json.h"
#include "duplicates/duplicate_deletion.h"
#include "duplicates/duplicates.h"
#include "duplicates/name_duplicates.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

// scan_duplicates {"paths", "skipDevDirs"?, "scanId"?}: the groups; "dup://progress" while it runs.
Reply scan_duplicates(const Args& args, const CommandContext& context)
{
    duplicates::DupProgressSink emit;
    // Without a shell the sink stays default-constructed. The lambda copies the pointer instead of
    // holding the context reference, but the shell itself must outlive the last progress call.
    if (context.shell != nullptr)
        emit = [shell = context.shell](const duplicates::DupProgress& progress) {
            shell->emit("dup://progress", core::dump_compact(core::Json(progress)));
        };
    // Leaving out skipDevDirs gives true, so a caller has to send false to have those folders
    // scanned.
    return duplicates::scan_duplicates(duplicates::ScanDuplicatesRequest{
        .paths = args.texts("paths"),
        .skip_dev_dirs = args.optional_boolean("skipDevDirs").value_or(true),
        .scan_id = args.optional_text("scanId"),
        .emit = std::move(emit),
        .log = &std::cerr,
    });
}

// scan_name_duplicates {"paths", "threshold"?, "scanId"?}
Reply scan_name_duplicates(const Args& args, const CommandContext&)
{
    // A missing threshold is passed on as an empty optional, so its default is chosen by the scan
    // and not here. The qualifier matters too: unqualified, the name would resolve to this
    // command.
    return duplicates::scan_name_duplicates(args.texts("paths"), args.optional_unsigned_number("threshold"),
                                            args.optional_text("scanId"));
}

// verify_sampled_duplicates {"groups": [{"original", "duplicates"} or [original, duplicates]], "scanId"?}
Reply verify_sampled_duplicates(const Args& args, const CommandContext&)
{
    std::vector<duplicates::VerifyGroupRequest> groups;
    for (const Json& group : args.value("groups"))
        groups.push_back(duplicates::VerifyGroupRequest{
            .original = group.at("original").get<std::string>(),
            .duplicates = group.at("duplicates").get<std::vector<std::string>>(),
        });
    return Json(duplicates::verify_sampled_duplicates(groups, args.optional_text("scanId")));
}

// delete_duplicates {"paths", "dryRun"?}
Reply delete_duplicates(const Args& args, const CommandContext&)
{
    // A missing dryRun means false, so a request with paths alone really deletes; a preview has to
    // be asked for.
    return duplicates::delete_duplicates(args.texts("paths"), args.optional_boolean("dryRun").value_or(false));
}

}  // namespace

void register_duplicates_commands(CommandRegistry& registry)
{
    registry.add("scan_duplicates", scan_duplicates);
    registry.add("scan_name_duplicates", scan_name_duplicates);
    registry.add("verify_sampled_duplicates", verify_sampled_duplicates);
    registry.add("delete_duplicates", delete_duplicates);
}

}  // namespace brisklane::app
