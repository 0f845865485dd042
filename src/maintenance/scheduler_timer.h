#pragma once  // src/maintenance/scheduler_timer.h: the systemd user timer that starts scheduled cleanups where there is no launchd

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "maintenance/cleanup_schedule.h"
#include "maintenance/scheduler_agent.h"
#include "platform/user_timer.h"

namespace brisklane::maintenance {

// The calendar of the launch agent's StartCalendarInterval in systemd's words: daily
// "*-*-* 03:05:00", weekly on Sundays "Sun *-*-* 03:05:00", monthly on the first "*-*-01 03:05:00"
// (every interval but "weekly" and "monthly" runs daily, as the agent does).
[[nodiscard]] std::string schedule_on_calendar(const CleanupSchedule& schedule);

// The two unit files of the scheduled run, ready to write into `unit_dir`.
struct SchedulerTimerFiles {
    std::filesystem::path unit_dir;
    platform::UserTimer timer;
    std::string service_text;
    std::string timer_text;
};

// The timer that starts `program` with the scheduled-run argument on the schedule's calendar,
// its output appended to `log`; or the refusal of a text a unit cannot carry.
[[nodiscard]] std::expected<SchedulerTimerFiles, std::string> scheduler_timer_files(const CleanupSchedule& schedule,
    const std::filesystem::path& program, const std::filesystem::path& log, const std::filesystem::path& unit_dir);

// Where the scheduled run's service unit lies in `unit_dir`.
[[nodiscard]] std::filesystem::path scheduler_service_unit(const std::filesystem::path& unit_dir);

// Replaces both unit files (each a temporary file renamed over it), makes the log's folder, and
// has the user's service manager reload its units, enable the timer and (re)start it, so the new
// calendar applies at once. Fails with "Could not write the systemd timer: ...", "Could not
// create the log folder: ...", "Failed to run systemctl --user: ...", "systemctl --user <verb>
// failed: <standard error>", or, when no user manager answers (a session without one, a
// container), kNoUserManager followed by systemctl's words in parentheses. Blocks.
[[nodiscard]] std::expected<void, std::string> install_scheduler_timer(const SchedulerTimerFiles& files);

inline constexpr std::string_view kNoUserManager =
    "The schedule was saved, but no systemd user manager is running to start it";

// Stops and disables the timer and deletes both unit files when either exists; nothing runs
// when neither does. Only a file that cannot be deleted is an error ("Could not remove the
// systemd timer: ..."); the manager's answers are not. Blocks.
[[nodiscard]] std::expected<void, std::string> remove_scheduler_timer(const std::filesystem::path& unit_dir);

}  // namespace brisklane::maintenance
