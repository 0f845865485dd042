#pragma once  // src/maintenance/scheduler_agent.h: saving the schedule and the launch agent that runs it

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "maintenance/cleanup_schedule.h"

namespace brisklane::maintenance {

inline constexpr std::string_view kSchedulerLabel = "com.brisklane.scheduler";
// The argument the agent starts the desktop executable with.
inline constexpr std::string_view kScheduledRunArgument = "--run-scheduled-cleanup";

// Which service manager starts the scheduled run: launchd, through the agent's property list and
// launchctl, or, where there is no launchd, the user's systemd manager, through a user timer
// (scheduler_timer.h).
enum class AgentService { Launchd, SystemdUser };

// Launchd on macOS, the systemd user manager everywhere else.
[[nodiscard]] AgentService native_agent_service();

// What saving a schedule needs to know about the process and the person.
struct AgentEnvironment {
    std::expected<std::filesystem::path, std::string> app_data_dir;
    std::optional<std::filesystem::path> home;
    // The desktop executable the agent starts (from the command-line tool: the one beside it).
    std::expected<std::filesystem::path, std::string> program;
    AgentService service = native_agent_service();
    // The person's XDG configuration folder, where the systemd user manager finds their units;
    // `home`/.config without one.
    std::optional<std::filesystem::path> config_home;
};

// XDG_CONFIG_HOME when it is set to an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> current_config_home();

// This process's environment for an agent that starts `program`: the data folder, the home
// folder and the configuration folder as the process sees them, the platform's service.
[[nodiscard]] AgentEnvironment agent_environment_for(std::expected<std::filesystem::path, std::string> program);

// `home`/Library/LaunchAgents/com.brisklane.scheduler.plist, or "Could not resolve home directory".
[[nodiscard]] std::expected<std::filesystem::path, std::string> scheduler_agent_path(
    const std::optional<std::filesystem::path>& home);

// The scheduled runs' log of `home` (core::own_places: on Linux scheduler.log in
// $XDG_STATE_HOME/brisklane, on macOS `home`/Library/Logs/com.brisklane.scheduler.log), or
// /tmp/com.brisklane.scheduler.log without a home folder. Its folder is not made here.
[[nodiscard]] std::filesystem::path scheduler_log_path(const std::optional<std::filesystem::path>& home);

// The agent's property list: label, the program with kScheduledRunArgument, the calendar entry
// (Hour and Minute; Weekday 0 for "weekly", Day 1 for "monthly"), the log as standard output and
// error, and the background process type, indented by spaces, every line ended by a line feed.
// `program` and `log` are escaped; text that XML 1.0 cannot carry (invalid UTF-8, control
// characters) is refused with a sentence naming which path it is, since replacing it would point
// the agent somewhere else.
[[nodiscard]] std::expected<std::string, std::string> scheduler_agent_plist(const CleanupSchedule& schedule,
                                                                            std::string_view program,
                                                                            std::string_view log);

// `launchctl bootout gui/<uid> <plist>`, then `launchctl unload <plist>`; every outcome of both
// is ignored. Blocks for at most twice the tool limit.
void remove_launch_agent(const std::filesystem::path& plist);

// Saves `schedule` and makes the agent follow it. Refuses, before anything is written, what
// check_cleanup_schedule refuses and an agent that cannot be written (the program's errors:
// "Could not resolve current executable path: ...", "Executable path is not valid UTF-8", and the
// property list's refusals under launchd, the timer's under systemd). Then saves the file
// (save_cleanup_schedule) and, when enabled, has the service manager start the run on the
// schedule: under launchd the property list is replaced (a temporary file renamed over it), the
// job unloaded before the write and loaded with `launchctl bootstrap gui/<uid>`, falling back to
// `launchctl load -w`; under systemd the timer is installed with install_scheduler_timer and no
// property list is written. When disabled, it unloads the job and deletes the property list if
// there is one (one an earlier Linux build wrote included), and removes the timer. Errors after the save leave the new file
// saved: "Could not create ~/Library/LaunchAgents: ...", "Could not write LaunchAgent plist: ...",
// "Failed to run launchctl bootstrap: ...", "Failed to run launchctl load: ...", "launchctl load
// failed: <standard error>", "Could not remove LaunchAgent plist: ...", and the timer's errors,
// among them the one that says no user manager is running. Blocks.
[[nodiscard]] std::expected<void, std::string> apply_cleanup_schedule(const CleanupSchedule& schedule,
                                                                      const AgentEnvironment& environment);

}  // namespace brisklane::maintenance
