/*
 * Reports agent usage, local containers, listeners, audio output and sleep blockers, and can stop
 * a container. The container and listener commands pass on the home folder, read afresh for each
 * call. Readers that may have nothing to give answer null, while those that can fail answer with
 * their error text.
 */
#include "app/commands/command_areas.h"
#include "core/app_paths.h"
#include "monitor/agent_usage.h"
#include "monitor/audio_output.h"
#include "monitor/containers.h"
#include "monitor/listeners.h"
#include "monitor/sleep_blockers.h"
#include "shell/app_config.h"

namespace brisklane::app {
namespace {

// Docker and the listeners' projects go by the HOME variable alone, not the account's home.
std::optional<std::filesystem::path> home_variable()
{
    // An unset variable stays an empty optional, so the functions that receive it can tell it from
    // a real path.
    auto home = core::home_env();
    if (!home)
        return std::nullopt;
    return std::filesystem::path(*home);
}

Reply get_agent_usage(const Args& args, const CommandContext&)
{
    return Json(monitor::collect_agent_usage(args.boolean("refreshAccounts"),
        monitor::system_agent_usage_options(std::string(shell::app_version))));
}

Reply list_local_containers(const Args&, const CommandContext&)
{
    auto containers = monitor::read_local_containers({home_variable()});
    // No result becomes null, which differs from a result that lists no containers.
    return containers ? Json(*containers) : Json();
}

Reply stop_local_container(const Args& args, const CommandContext&)
{
    // Uses the same home lookup as list_local_containers, so an id taken from that list is
    // resolved against the same Docker setup.
    return null_or_error(monitor::stop_container(args.text("id"), {home_variable()}));
}

Reply list_local_listeners(const Args&, const CommandContext&)
{
    return Json(monitor::read_local_listeners(home_variable()));
}

Reply get_audio_output(const Args&, const CommandContext&)
{
    auto audio = monitor::read_audio_output();
    // Having no audio output to describe is a normal answer and gives null, not an error.
    return audio ? Json(*audio) : Json();
}

Reply list_sleep_blockers(const Args&, const CommandContext&)
{
    return value_or_error(monitor::read_sleep_assertions());
}

}  // namespace

void register_monitor_tool_commands(CommandRegistry& registry)
{
    registry.add("get_agent_usage", get_agent_usage);
    registry.add("list_local_containers", list_local_containers);
    registry.add("stop_local_container", stop_local_container);
    registry.add("list_local_listeners", list_local_listeners);
    registry.add("get_audio_output", get_audio_output);
    registry.add("list_sleep_blockers", list_sleep_blockers);
}

}  // namespace brisklane::app
