#pragma once  // src/maintenance/cleanup_schedule.h: the cleanup timetable stored in cleanup_schedule.json

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace brisklane::maintenance {

inline constexpr std::string_view kCleanupScheduleFileName = "cleanup_schedule.json";

// The steps a scheduled run takes; a key missing from the file means the step runs.
struct ScheduleSteps {
    bool clear_caches = true;
    bool empty_trash = true;
    bool flush_dns = true;
    bool purge_memory = true;
};

// Fields in the order the file holds them.
struct CleanupSchedule {
    bool enabled = false;
    std::string interval;  // "daily", "weekly", "monthly"; the agent runs any other text daily
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::string cleanup_type;  // "smart-care", "junk", "both"
    std::optional<ScheduleSteps> steps;  // absent or null in the file: none
    bool notify_on_completion = true;
};

// The schedule the command-line tool starts from when there is no file: off, daily at 02:00,
// Smart Care, notify, every step.
[[nodiscard]] CleanupSchedule default_cleanup_schedule();

// Every key in declared order; `steps` as an object or null.
void to_json(core::Json& out, const CleanupSchedule& schedule);

// The record in `json`: enabled, interval, hour, minute and cleanup_type are required; steps and
// notify_on_completion take their defaults when absent; unknown keys are ignored; a wrong type or
// an hour or minute outside 0..255 refuses the whole record with the reader's message
// ("missing field `minute`").
[[nodiscard]] std::expected<CleanupSchedule, std::string> cleanup_schedule_from_json(const core::Json& json);

// The file's exact text: pretty JSON with two-space indentation, no line break at the end.
[[nodiscard]] std::string cleanup_schedule_text(const CleanupSchedule& schedule);

// Whether an enabled schedule is one the agent can run as the person meant it: an hour of at most
// 23, a minute of at most 59 and a cleanup type of "smart-care", "junk" or "both". Fails with
// "Hour out of range: 24 (use 0 to 23)", "Minute out of range: 60 (use 0 to 59)" or "Unknown
// cleanup type: weekly (use smart-care, junk or both)". A disabled schedule runs nothing and
// always passes, so turning a schedule off never fails on its old values.
[[nodiscard]] std::expected<void, std::string> check_cleanup_schedule(const CleanupSchedule& schedule);

// `app_data_dir` joined with cleanup_schedule.json, or the data folder's error.
[[nodiscard]] std::expected<std::filesystem::path, std::string> cleanup_schedule_path(
    const std::expected<std::filesystem::path, std::string>& app_data_dir);

// The schedule in cleanup_schedule.json under `app_data_dir` (or that folder's error): nothing
// when the file cannot be stat-ed, otherwise the record, or "Could not read cleanup schedule: ..."
// / "Could not parse cleanup schedule: ...". A repeated key refuses the record too. The file is
// read as one from outside the program: anything but a regular file, or a file of more than
// 64 KiB, is refused unread.
[[nodiscard]] std::expected<std::optional<CleanupSchedule>, std::string> load_cleanup_schedule(
    const std::expected<std::filesystem::path, std::string>& app_data_dir);

// Replaces the file as a whole (a temporary file renamed over it, mode 0600, flushed), so the
// desktop application and the command-line tool never read a half-written schedule. Missing
// folders are made private (0700) first ("Could not create data directory: ..."); an interval or
// cleanup type that is not UTF-8 is refused ("Could not serialize cleanup schedule: the interval
// is not valid UTF-8"); the write fails with "Could not save cleanup schedule: ...".
[[nodiscard]] std::expected<void, std::string> save_cleanup_schedule(const std::filesystem::path& file,
                                                                     const CleanupSchedule& schedule);

}  // namespace brisklane::maintenance
