#pragma once  // src/core/cleanup_schedule.h: the cleanup timetable stored in cleanup_schedule.json

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::core {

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
    std::string interval;  // "daily", "weekly", "monthly"; others are kept as written
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::string cleanup_type;  // "smart-care", "junk", "both"; others are kept as written
    std::optional<ScheduleSteps> steps;  // absent or null in the file: none
    bool notify_on_completion = true;
};

// The schedule in cleanup_schedule.json under `app_data_dir` (or that folder's error): nothing
// when the file cannot be stat-ed, otherwise the record, or "Could not read cleanup schedule: ..."
// / "Could not parse cleanup schedule: ...". enabled, interval, hour, minute and cleanup_type are
// required; unknown keys are ignored; a repeated key or a wrong type refuses the whole record.
[[nodiscard]] std::expected<std::optional<CleanupSchedule>, std::string> load_cleanup_schedule(
    const std::expected<std::filesystem::path, std::string>& app_data_dir);

}  // namespace brisklane::core
