#pragma once  // src/app/scheduled_start.h: the headless start the cleanup timetable makes

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "maintenance/scheduled_run.h"
#include "maintenance/scheduler_agent.h"

namespace brisklane::app {

inline constexpr std::string_view scheduled_cleanup_argument = maintenance::kScheduledRunArgument;

// The one text the headless start prints for the schedule in `app_data_dir` (or the error
// finding that folder): no cleanup_schedule.json, a file that cannot be read or parsed, a
// disabled schedule, or, for an enabled one, the summary of the run `services` carry out.
[[nodiscard]] std::string scheduled_start_text(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                               const maintenance::ScheduledRunServices& services);

// The services of a real scheduled run: the helper at its system path, the native texts in
// the interface language, and the summary as a notification (through libnotify on Linux).
[[nodiscard]] maintenance::ScheduledRunServices scheduled_run_services();

}  // namespace brisklane::app
