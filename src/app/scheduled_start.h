#pragma once  // src/app/scheduled_start.h: the headless start the cleanup timetable makes

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisklane::app {

inline constexpr std::string_view scheduled_cleanup_argument = "--run-scheduled-cleanup";

// The one line the headless start prints for the schedule in `app_data_dir` (or the error
// finding that folder): no cleanup_schedule.json, a file that cannot be read or parsed, a
// disabled schedule, or an enabled one. The scheduled cleanup itself is not part of this
// build, so an enabled schedule is answered with a line that says so; nothing is cleaned.
[[nodiscard]] std::string scheduled_start_line(const std::expected<std::filesystem::path, std::string>& app_data_dir);

}  // namespace brisklane::app
