/*
 * Registers the scheduled run with the system's own timer service, as a launchd agent or a systemd
 * user timer, depending on the environment's service. apply_cleanup_schedule drives it: it checks
 * the schedule, builds the agent's texts, saves the schedule, and then installs or removes the
 * agent. Building comes before saving so that a text that cannot be written leaves the old state
 * untouched. An error while installing or removing comes after the save, so the schedule on disk
 * is then already the new one.
 */
#include "maintenance/scheduler_agent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/number_text.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/xml_text.h"
#include "maintenance/scheduler_timer.h"
#include "platform/os_error.h"
#include "platform/user_timer.h"

namespace brisklane::maintenance {
namespace {

// Applies to each launchctl call on its own, so an installation that makes several calls can take
// a multiple of this.
constexpr std::uint32_t kLaunchctlLimitSecs = 30;

// The launchd domain of the current user's graphical session, for example "gui/501" for user id
// 501.
std::string gui_domain()
{
    return "gui/" + core::integer_text(std::uint64_t{::getuid()});
}

// An error here means that launchctl did not start or did not finish. A launchctl that ran and
// refused is still a value, so callers must look at wait_status themselves. Standard error is
// captured because load_launch_agent quotes it.
std::expected<core::RunOutput, core::RunFailure> launchctl(std::vector<std::string> args)
{
    core::Command command;
    command.program = "launchctl";
    command.args = std::move(args);
    command.stderr_to = core::ErrorOutput::Capture;
    return core::run_command(command, kLaunchctlLimitSecs);
}

// Only NotStarted carries a system error to translate; every other kind is worded as the time
// limit, "it did not finish within 30 seconds".
std::string failure_text(const core::RunFailure& failure)
{
    if (failure.kind == core::RunFailure::Kind::NotStarted)
        return platform::os_error_text(failure.error);
    return "it did not finish within " + core::integer_text(std::uint64_t{kLaunchctlLimitSecs}) + " seconds";
}

// Tries bootstrap first and falls back to the older `load -w` when bootstrap ran but answered with
// a nonzero status. That first refusal is not reported; only the standard error of load reaches
// the caller. A bootstrap that could not run or finish ends the attempt without the fallback.
std::expected<void, std::string> load_launch_agent(const std::string& plist)
{
    auto bootstrap = launchctl({"bootstrap", gui_domain(), plist});
    if (!bootstrap)
        return std::unexpected("Failed to run launchctl bootstrap: " + failure_text(bootstrap.error()));
    if (bootstrap->wait_status == 0)
        return {};
    auto load = launchctl({"load", "-w", plist});
    if (!load)
        return std::unexpected("Failed to run launchctl load: " + failure_text(load.error()));
    if (load->wait_status != 0)
        return std::unexpected("launchctl load failed: " + core::lossy_utf8(load->stderr_bytes));
    return {};
}

std::expected<std::string, std::string> program_text(const AgentEnvironment& environment)
{
    if (!environment.program)
        return std::unexpected("Could not resolve current executable path: " + environment.program.error());
    // The path goes into a property list declared as UTF-8, so other bytes are refused here
    // instead of being altered into a path that names no program.
    const std::string program = environment.program->string();
    if (!core::is_valid_utf8(program))
        return std::unexpected(std::string("Executable path is not valid UTF-8"));
    return program;
}

std::expected<std::filesystem::path, std::string> unit_dir(const AgentEnvironment& environment)
{
    auto dir = platform::user_unit_dir(environment.config_home, environment.home);
    if (!dir)
        return std::unexpected(std::string("Could not resolve home directory"));
    return *dir;
}

// Everything an enabled schedule writes, built before anything is, so a refused text changes
// nothing: the property list where launchd runs the job, the timer where the systemd user manager
// does. Nothing on Linux reads a property list, so none is written there.
struct AgentFiles {
    // agent_files fills exactly one of these two, and install_agent goes by whether `timer` is
    // set.
    std::optional<std::string> plist;
    std::optional<SchedulerTimerFiles> timer;
};

std::expected<AgentFiles, std::string> agent_files(const CleanupSchedule& schedule, const AgentEnvironment& environment)
{
    auto program = program_text(environment);
    if (!program)
        return std::unexpected(program.error());
    const auto log = scheduler_log_path(environment.home);
    AgentFiles files;
    // Returns before the systemd unit folder is looked up, so a problem with that folder cannot
    // fail a launchd installation.
    if (environment.service == AgentService::Launchd) {
        auto plist = scheduler_agent_plist(schedule, *program, log.string());
        if (!plist)
            return std::unexpected(plist.error());
        files.plist = std::move(*plist);
        return files;
    }
    auto dir = unit_dir(environment);
    if (!dir)
        return std::unexpected(dir.error());
    auto timer = scheduler_timer_files(schedule, *environment.program, log, *dir);
    if (!timer)
        return std::unexpected(timer.error());
    files.timer = std::move(*timer);
    return files;
}

std::expected<void, std::string> install_agent(const std::filesystem::path& plist, const AgentFiles& files,
                                               AgentService service)
{
    // The timer route ends here; the property list path is not used and no LaunchAgents folder is
    // made.
    if (files.timer)
        return install_scheduler_timer(*files.timer);
    std::error_code error;
    std::filesystem::create_directories(plist.parent_path(), error);
    if (error)
        return std::unexpected("Could not create ~/Library/LaunchAgents: " + platform::os_error_text(error.value()));
    const std::string path = plist.string();
    if (!core::is_valid_utf8(path))
        return std::unexpected(std::string("LaunchAgent path is not valid UTF-8"));
    // Unloads the earlier job first, because launchd keeps the definition it loaded and refuses to
    // bootstrap a label that is already there. On a first installation there is nothing to unload,
    // which does no harm, as the results are ignored.
    if (service == AgentService::Launchd)
        remove_launch_agent(plist);
    // Replaced by a rename, so the system never reads a half-written agent.
    if (auto written = core::write_atomic_private(plist, files.plist.value_or("")); !written)
        return std::unexpected("Could not write LaunchAgent plist: " + written.error());
    return load_launch_agent(path);
}

std::expected<void, std::string> uninstall_agent(const std::filesystem::path& plist, const AgentEnvironment& environment)
{
    struct stat info {};
    // A file that cannot be looked up counts as already removed, so turning off a schedule that
    // never had an agent succeeds.
    if (::stat(plist.c_str(), &info) == 0) {
        // Must come before the unlink, since launchctl is given the path of the property list to
        // find the job.
        if (environment.service == AgentService::Launchd && core::is_valid_utf8(plist.string()))
            remove_launch_agent(plist);
        if (::unlink(plist.c_str()) != 0)
            return std::unexpected("Could not remove LaunchAgent plist: " + platform::os_error_text(errno));
    }
    // Only the systemd service goes on to remove a timer; a property list found there was deleted
    // above without calling launchctl.
    if (environment.service == AgentService::Launchd)
        return {};
    auto dir = unit_dir(environment);
    if (!dir)
        return std::unexpected(dir.error());
    return remove_scheduler_timer(*dir);
}

}  // namespace

AgentService native_agent_service()
{
#ifdef __APPLE__
    return AgentService::Launchd;
#else
    return AgentService::SystemdUser;
#endif
}

std::optional<std::filesystem::path> current_config_home()
{
    const char* value = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the XDG rules ask. An empty value is dropped by the same
    // test, its first character being the terminator.
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

AgentEnvironment agent_environment_for(std::expected<std::filesystem::path, std::string> program)
{
    AgentEnvironment environment{core::app_data_dir(), core::home_dir(), std::move(program)};
    environment.config_home = current_config_home();
    return environment;
}

std::expected<std::filesystem::path, std::string> scheduler_agent_path(const std::optional<std::filesystem::path>& home)
{
    if (!home)
        return std::unexpected(std::string("Could not resolve home directory"));
    return *home / "Library/LaunchAgents" / (std::string(kSchedulerLabel) + ".plist");
}

std::filesystem::path scheduler_log_path(const std::optional<std::filesystem::path>& home)
{
    // Without a home folder the log goes to a fixed name in /tmp, so there is a path to write into
    // the agent in either case.
    if (!home)
        return "/tmp/com.brisklane.scheduler.log";
    return core::own_places(*home).scheduled_run_log;
}

std::expected<std::string, std::string> scheduler_agent_plist(const CleanupSchedule& schedule, std::string_view program,
                                                              std::string_view log)
{
    // Escaping handles characters such as `&` and `<`, but XML 1.0 has no way to write most
    // control characters, so a path holding one is refused rather than escaped.
    if (!core::is_xml_text(program))
        return std::unexpected(std::string("The executable path holds characters a launch agent cannot carry"));
    if (!core::is_xml_text(log))
        return std::unexpected(std::string("The log path holds characters a launch agent cannot carry"));
    // Widened first, because uint8_t is a character type and could otherwise be taken for a
    // character instead of a number.
    const auto number = [](std::uint8_t value) { return core::integer_text(std::uint64_t{value}); };
    // launchd treats a missing calendar key as "any", so hour and minute alone mean every day.
    // With 3:30, "weekly" adds Weekday 0 and runs on Sundays at 3:30, and "monthly" adds Day 1 and
    // runs on the first of the month. Any other interval stays daily.
    std::string calendar = "        <key>Hour</key>\n        <integer>" + number(schedule.hour)
        + "</integer>\n        <key>Minute</key>\n        <integer>" + number(schedule.minute) + "</integer>\n";
    if (schedule.interval == "weekly")
        calendar += "        <key>Weekday</key>\n        <integer>0</integer>\n";
    else if (schedule.interval == "monthly")
        calendar += "        <key>Day</key>\n        <integer>1</integer>\n";
    // Used for both standard output and standard error, so the summary and any error text end up
    // in one file.
    const std::string log_text = core::xml_escape(log);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "    <key>Label</key>\n"
           "    <string>"
        + std::string(kSchedulerLabel)
        + "</string>\n"
          "    <key>ProgramArguments</key>\n"
          "    <array>\n"
          "        <string>"
        + core::xml_escape(program) + "</string>\n        <string>" + std::string(kScheduledRunArgument)
        + "</string>\n"
          "    </array>\n"
          "    <key>StartCalendarInterval</key>\n"
          "    <dict>\n"
        + calendar
        + "    </dict>\n"
          "    <key>StandardOutPath</key>\n"
          "    <string>"
        + log_text
        + "</string>\n"
          "    <key>StandardErrorPath</key>\n"
          "    <string>"
        + log_text
        + "</string>\n"
          "    <key>ProcessType</key>\n"
          "    <string>Background</string>\n"
          "</dict>\n"
          "</plist>\n";
}

// Uses the newer and the older way of unloading, matching the two ways load_launch_agent may have
// loaded the job. Both results are ignored, since launchctl also fails when the job was not
// loaded. The property list file itself is left in place.
void remove_launch_agent(const std::filesystem::path& plist)
{
    (void)launchctl({"bootout", gui_domain(), plist.string()});
    (void)launchctl({"unload", plist.string()});
}

std::expected<void, std::string> apply_cleanup_schedule(const CleanupSchedule& schedule,
                                                        const AgentEnvironment& environment)
{
    if (auto checked = check_cleanup_schedule(schedule); !checked)
        return checked;
    auto file = cleanup_schedule_path(environment.app_data_dir);
    if (!file)
        return std::unexpected(file.error());
    // Stays empty for a disabled schedule, and the last line takes that as the order to uninstall.
    std::optional<AgentFiles> agent;
    if (schedule.enabled) {
        auto files = agent_files(schedule, environment);
        if (!files)
            return std::unexpected(files.error());
        agent = std::move(*files);
    }
    // The last step before the system is touched. A failed save returns here and leaves the
    // installed agent as it was.
    if (auto saved = save_cleanup_schedule(*file, schedule); !saved)
        return saved;
    auto plist = scheduler_agent_path(environment.home);
    if (!plist)
        return std::unexpected(plist.error());
    return agent ? install_agent(*plist, *agent, environment.service) : uninstall_agent(*plist, environment);
}

}  // namespace brisklane::maintenance
