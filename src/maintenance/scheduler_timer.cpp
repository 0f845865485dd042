/*
 * Turns a cleanup schedule into a pair of systemd user units and drives `systemctl --user` to put
 * them in force or take them away. The schedule becomes a calendar expression, then a timer
 * description, and both unit texts are rendered from that one description before anything touches
 * the disk. Installing writes the files first and talks to the manager afterwards, stopping at the
 * first error. Removal needs no schedule, because the unit names come from the label alone.
 */
#include "maintenance/scheduler_timer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/durable_write.h"
#include "core/number_text.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::maintenance {
namespace {

// Applies to each systemctl call on its own: installing makes three in a row, so it can wait about
// 90 seconds in all.
constexpr std::uint32_t kSystemctlLimitSecs = 30;
constexpr std::string_view kDescription = "Brisklane scheduled cleanup";
// systemctl's words whenever it cannot reach the user's manager at all.
constexpr std::string_view kNoBus = "Failed to connect to bus";

// The fields are filled by position, so the order here must match platform::UserTimer. Program and
// argument stay separate elements of the command instead of one joined string.
platform::UserTimer scheduler_timer(const std::filesystem::path& program, const std::filesystem::path& log,
                                    std::string on_calendar)
{
    return {std::string(kSchedulerLabel), std::string(kDescription), {program.string(), std::string(kScheduledRunArgument)},
        std::move(on_calendar), log};
}

std::expected<core::RunOutput, core::RunFailure> systemctl(std::vector<std::string> args)
{
    core::Command command;
    command.program = "systemctl";
    command.args = {"--user"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    // manage() builds its error sentences from this captured text.
    command.stderr_to = core::ErrorOutput::Capture;
    return core::run_command(command, kSystemctlLimitSecs);
}

// Runs `systemctl --user <args>` and turns every way it can fail into its sentence.
std::expected<void, std::string> manage(std::vector<std::string> args)
{
    // Copied before `args` is moved away on the next line, since the error sentences below still
    // need it.
    const std::string verb = args.front();
    auto run = systemctl(std::move(args));
    if (!run && run.error().kind == core::RunFailure::Kind::NotStarted)
        return std::unexpected("Failed to run systemctl --user: " + platform::os_error_text(run.error().error));
    if (!run)
        return std::unexpected("systemctl --user " + verb + " failed: it did not finish within "
                               + core::integer_text(std::uint64_t{kSystemctlLimitSecs}) + " seconds");
    // A wait status of zero means a normal exit with code 0; a non-zero exit code or death by a
    // signal both carry on to the error text.
    if (run->wait_status == 0)
        return {};
    const std::string words(core::trim_white_space(core::lossy_utf8(run->stderr_bytes)));
    // Searched for as a part of the text, because systemctl puts the reason after these words.
    if (words.find(kNoBus) != std::string::npos)
        return std::unexpected(std::string(kNoUserManager) + " (systemctl --user: " + words + ")");
    return std::unexpected("systemctl --user " + verb + " failed: " + words);
}

// The scheduled run's timer as far as its units' names go.
platform::UserTimer named_timer()
{
    return {std::string(kSchedulerLabel), {}, {}, {}, {}};
}

bool entry_exists(const std::filesystem::path& path)
{
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // existing and gets unlinked.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string schedule_on_calendar(const CleanupSchedule& schedule)
{
    // Padded to two digits: hour 3 and minute 5 give "03:05:00". The values are not range-checked
    // here, so the schedule has to be checked beforehand.
    const std::string time = fmt::format("{:02}:{:02}:00", schedule.hour, schedule.minute);
    if (schedule.interval == "weekly")
        return "Sun *-*-* " + time;
    if (schedule.interval == "monthly")
        return "*-*-01 " + time;
    return "*-*-* " + time;
}

std::expected<SchedulerTimerFiles, std::string> scheduler_timer_files(const CleanupSchedule& schedule,
    const std::filesystem::path& program, const std::filesystem::path& log, const std::filesystem::path& unit_dir)
{
    // Both texts start empty and are filled in after both renderings succeed, so a refusal returns
    // no half-made result.
    SchedulerTimerFiles files{unit_dir, scheduler_timer(program, log, schedule_on_calendar(schedule)), {}, {}};
    auto service = platform::service_unit_text(files.timer);
    if (!service)
        return std::unexpected(service.error());
    auto timer = platform::timer_unit_text(files.timer);
    if (!timer)
        return std::unexpected(timer.error());
    files.service_text = std::move(*service);
    files.timer_text = std::move(*timer);
    return files;
}

std::expected<void, std::string> install_scheduler_timer(const SchedulerTimerFiles& files)
{
    const std::string timer_name = platform::timer_unit_name(files.timer);
    for (const auto& [name, text] : {std::pair{platform::service_unit_name(files.timer), &files.service_text},
             std::pair{timer_name, &files.timer_text}})
        if (auto written = core::write_atomic_private(files.unit_dir / name, *text); !written)
            return std::unexpected("Could not write the systemd timer: " + written.error());
    // systemd opens the log before it starts the run and fails the run when the folder is missing.
    if (auto folder = core::create_private_folders(files.timer.log.parent_path()); !folder)
        return std::unexpected("Could not create the log folder: " + folder.error());
    // The manager works from unit definitions it has already loaded, so it must reread the files
    // before the timer is enabled and restarted.
    if (auto reloaded = manage({"daemon-reload"}); !reloaded)
        return reloaded;
    // Enabling makes the timer come back in later sessions but does not start it now; the restart
    // below does that.
    if (auto enabled = manage({"enable", timer_name}); !enabled)
        return enabled;
    // A timer that was already running keeps its old next run until it is restarted.
    return manage({"restart", timer_name});
}

std::filesystem::path scheduler_service_unit(const std::filesystem::path& unit_dir)
{
    return unit_dir / platform::service_unit_name(named_timer());
}

// The timer is disabled while its unit files are still there, since systemctl needs them to find
// what to undo; the final reload then lets the manager forget the deleted units.
std::expected<void, std::string> remove_scheduler_timer(const std::filesystem::path& unit_dir)
{
    const platform::UserTimer named = named_timer();
    const auto service = scheduler_service_unit(unit_dir);
    const auto timer = unit_dir / platform::timer_unit_name(named);
    if (!entry_exists(service) && !entry_exists(timer))
        return {};
    (void)manage({"disable", "--now", platform::timer_unit_name(named)});
    // Either file may be missing on its own, for example after an install that stopped halfway, so
    // ENOENT counts as already removed.
    for (const auto& file : {timer, service})
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            return std::unexpected("Could not remove the systemd timer: " + platform::os_error_text(errno));
    (void)manage({"daemon-reload"});
    return {};
}

}  // namespace brisklane::maintenance
