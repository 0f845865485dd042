/*
 * Shows, switches off or replaces the scheduled cleanup and answers with one text.
 * schedule_command loads the stored schedule and visits the action with it; the two changing
 * actions edit a copy and pass it to apply_cleanup_schedule, whose failure message is returned
 * unchanged. The environment that saving needs is built separately and passed in by the caller.
 */
#include "cli/schedule_command.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/text_outcome.h"
#include "core/app_paths.h"
#include "maintenance/cleanup_schedule.h"

namespace brisklane::cli {
namespace {

std::string clock_text(std::uint8_t hour, std::uint8_t minute)
{
    // fmt prints a std::uint8_t as a number, where a stream would print a character; hour 2 and
    // minute 5 give "02:05".
    return fmt::format("{:02}:{:02}", hour, minute);
}

// A visitor with one overload per alternative of ScheduleAction, so an alternative added without
// an overload fails to compile. It holds references, so both objects must outlive the std::visit
// call.
struct ScheduleRunner {
    const maintenance::AgentEnvironment& environment;
    const maintenance::CleanupSchedule& stored;

    std::expected<std::string, std::string> operator()(const ScheduleShow&) const
    {
        if (!stored.enabled)
            return std::string("Scheduled cleanup is off. Enable with `jvq schedule set daily 02:00`.");
        return "Scheduled cleanup: " + stored.interval + " at " + clock_text(stored.hour, stored.minute) + " ("
            + stored.cleanup_type + "), notify on completion: " + (stored.notify_on_completion ? "true" : "false");
    }

    std::expected<std::string, std::string> operator()(const ScheduleOff&) const
    {
        // Working on a copy keeps the interval, time and cleanup type in the schedule being
        // applied; only `enabled` changes.
        maintenance::CleanupSchedule schedule = stored;
        schedule.enabled = false;
        if (auto applied = maintenance::apply_cleanup_schedule(schedule, environment); !applied)
            return std::unexpected(applied.error());
        return std::string("Scheduled cleanup turned off.");
    }

    std::expected<std::string, std::string> operator()(const ScheduleSet& set) const
    {
        // Starting from the stored schedule carries over what the command does not set, such as
        // notify_on_completion.
        maintenance::CleanupSchedule schedule = stored;
        schedule.enabled = true;
        schedule.interval = set.interval;
        schedule.hour = set.hour;
        schedule.minute = set.minute;
        schedule.cleanup_type = set.cleanup_type;
        if (auto applied = maintenance::apply_cleanup_schedule(schedule, environment); !applied)
            return std::unexpected(applied.error());
        return "Scheduled " + set.cleanup_type + " cleanup: " + set.interval + " at " + clock_text(set.hour, set.minute)
            + ". Runs in the background via launchd.";
    }
};

}  // namespace

std::expected<std::filesystem::path, std::string> desktop_executable_beside(
    const std::expected<std::filesystem::path, std::string>& tool_executable)
{
    if (!tool_executable)
        return std::unexpected(tool_executable.error());
    // A tool at /opt/x/jvq gives /opt/x/brisklane. The check below only asks whether stat
    // succeeds, not whether the file can be executed.
    const auto desktop = tool_executable->parent_path() / "brisklane";
    struct stat info {};
    if (::stat(desktop.c_str(), &info) != 0)
        return std::unexpected("the Brisklane application is not beside the command-line tool (" + desktop.string() + ")");
    return desktop;
}

maintenance::AgentEnvironment cli_agent_environment()
{
    // A failed lookup of the tool's path is not reported here: it travels on inside the
    // std::expected.
    return maintenance::agent_environment_for(desktop_executable_beside(core::current_executable_path()));
}

std::expected<std::string, std::string> schedule_command(const ScheduleAction& action,
                                                         const maintenance::AgentEnvironment& environment)
{
    auto loaded = maintenance::load_cleanup_schedule(environment.app_data_dir);
    if (!loaded)
        return std::unexpected(loaded.error());
    // A load can succeed and still hold no schedule; the defaults then stand in, so each action
    // starts from a complete one.
    const maintenance::CleanupSchedule stored = loaded->value_or(maintenance::default_cleanup_schedule());
    return std::visit(ScheduleRunner{environment, stored}, action);
}

std::uint8_t run_schedule(const CliContext& context, const ScheduleAction& action,
                          const maintenance::AgentEnvironment& environment)
{
    return print_text_outcome(context, run_blocking(context.pool, [&]() { return schedule_command(action, environment); }));
}

}  // namespace brisklane::cli
