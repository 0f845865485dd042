/*
 * Serves the maintenance helper and its tasks, the smart care pass, the cleanup schedule and the
 * link to the command-line tool. Helper and link locations are worked out on every call from the
 * system root in the app state, so both follow the same root. A gate in that state admits a smart
 * care pass or turns it away as busy. Short commands are lambdas inside the registration function,
 * and longer ones are the named functions above it.
 */
#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "core/app_paths.h"
#include "maintenance/cleanup_schedule.h"
#include "maintenance/cli_link.h"
#include "maintenance/maintenance_helper.h"
#include "maintenance/maintenance_tasks.h"
#include "maintenance/schedule_save.h"
#include "maintenance/smart_care.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

using maintenance::MaintenanceTask;

// Commands here get their helper paths through this function, so they agree on where the helper
// lives.
maintenance::HelperPaths helper_paths(const CommandContext& context)
{
    return maintenance::helper_paths(context.state.system_root);
}

// true when the work ran, false when the person dismissed the prompt, else the error text.
Reply privileged_reply(const maintenance::PrivilegedOutcome& outcome)
{
    // The error test must come before the dereference below, because reading an expected that
    // holds no value is undefined behaviour.
    if (!outcome)
        return std::unexpected(outcome.error());
    return Json(*outcome == maintenance::Privileged::Ran);
}

// Builds one command body per task. The lambda keeps its own copy of the task, so it stays valid
// after this function returns, and it works out the helper paths when the command runs, not at
// registration.
CommandBody maintenance_task(MaintenanceTask task)
{
    return [task](const Args&, const CommandContext& context) -> Reply {
        return value_or_error(maintenance::run_maintenance_command(task, helper_paths(context)));
    };
}

// The reply's keys are sorted, so it leaves as text written here.
Reply sorted_reply(const nlohmann::json& value)
{
    // The arguments to dump give one line without indentation, leave non-ASCII characters
    // unescaped and replace invalid UTF-8 with U+FFFD; the default handler would throw on such
    // bytes.
    return JsonText{value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Reply run_smart_care(const Args& args, const CommandContext& context)
{
    const auto services = maintenance::default_smart_care_services(helper_paths(context));
    // The dry run returns before the gate is tried, so a preview neither takes the pass nor is
    // refused because a real run holds it.
    if (args.optional_boolean("dryRun").value_or(false)) {
        auto preview = maintenance::smart_care_dry_run(services);
        if (!preview)
            return std::unexpected(preview.error());
        return sorted_reply(*preview);
    }
    // The pass stays in a local variable until the function returns, so it spans the whole run.
    // Anyone not admitted gets the busy text as an error.
    auto pass = context.state.smart_care.try_enter();
    if (!pass)
        return std::unexpected(std::string(maintenance::kSmartCareBusy));
    // Copying the pointer out lets the callback capture just that. When it is null the steps still
    // run and their progress is dropped.
    shell::Shell* shell = context.shell;
    const auto result = maintenance::run_smart_care(services, [shell](const maintenance::SmartCareStep& step) {
        if (shell != nullptr)
            shell->emit("smart-care://progress", core::dump_compact(Json(step)));
    });
    return sorted_reply(maintenance::smart_care_reply(result));
}

maintenance::AgentEnvironment agent_environment()
{
    // The environment follows from the path of the running executable, looked up on each call.
    return maintenance::agent_environment_for(core::current_executable_path());
}

Reply get_cleanup_schedule(const Args&, const CommandContext&)
{
    auto schedule = maintenance::load_cleanup_schedule(core::app_data_dir());
    if (!schedule)
        return std::unexpected(schedule.error());
    // There are two layers here: the expected tells whether loading worked, and the optional
    // inside tells whether a schedule exists. No schedule gives null, which a caller can tell
    // apart from a failure.
    return *schedule ? Json(**schedule) : Json();
}

Reply set_cleanup_schedule(const Args& args, const CommandContext& context)
{
    // Parsing comes first, so a schedule that is not accepted returns its error before anything is
    // saved.
    auto schedule = maintenance::cleanup_schedule_from_json(args.value("schedule"));
    if (!schedule)
        return std::unexpected(schedule.error());
    return value_or_error(maintenance::save_schedule_with_helper(*schedule, agent_environment(), helper_paths(context)));
}

maintenance::CliLinkEnvironment link_environment(const CommandContext& context)
{
    return maintenance::current_cli_link_environment(context.state.system_root);
}

Reply get_cli_install_status(const Args&, const CommandContext& context)
{
    const auto environment = link_environment(context);
    // The reply is positional: translocated, local bin folder on the path, tool on the path. For
    // example, [false, true, false] means only the folder is on the path. Reordering the calls
    // would change the meaning for callers.
    return Json::array({maintenance::is_app_translocated(environment), maintenance::local_bin_on_path(environment),
        maintenance::cli_on_path(environment)});
}

}  // namespace

void register_maintenance_commands(CommandRegistry& registry)
{
    registry.add("install_maintenance_helper", [](const Args&, const CommandContext& context) {
        return privileged_reply(maintenance::install_maintenance_helper_files(helper_paths(context)));
    });
    registry.add("uninstall_maintenance_helper", [](const Args&, const CommandContext& context) {
        return privileged_reply(maintenance::remove_maintenance_helper(helper_paths(context)));
    });
    registry.add("maintenance_helper_status", [](const Args&, const CommandContext& context) -> Reply {
        return value_or_error(maintenance::maintenance_helper_status(helper_paths(context)));
    });
    // The five task commands differ only in the enum value bound into the body.
    registry.add("maintenance_flush_dns", maintenance_task(MaintenanceTask::FlushDns));
    registry.add("maintenance_purge_memory", maintenance_task(MaintenanceTask::PurgeMemory));
    registry.add("maintenance_clear_purgeable", maintenance_task(MaintenanceTask::ClearPurgeable));
    registry.add("maintenance_rebuild_spotlight", maintenance_task(MaintenanceTask::RebuildSpotlight));
    registry.add("maintenance_reindex_mail", maintenance_task(MaintenanceTask::ReindexMail));
    registry.add("run_smart_care", run_smart_care);
    registry.add("get_cleanup_schedule", get_cleanup_schedule);
    registry.add("set_cleanup_schedule", set_cleanup_schedule);
    registry.add("get_cli_install_status", get_cli_install_status);
    // Gives the third element of get_cli_install_status on its own.
    registry.add("is_cli_installed", [](const Args&, const CommandContext& context) -> Reply {
        return Json(maintenance::cli_on_path(link_environment(context)));
    });
    registry.add("install_cli_symlink", [](const Args&, const CommandContext& context) {
        return value_or_error(maintenance::link_cli_tool(link_environment(context)));
    });
    // Unlinking has no error branch here: its result becomes the JSON reply directly, while
    // linking goes through value_or_error.
    registry.add("uninstall_cli_symlink", [](const Args&, const CommandContext& context) -> Reply {
        return Json(maintenance::unlink_cli_tool(link_environment(context)));
    });
}

}  // namespace brisklane::app
