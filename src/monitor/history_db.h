#pragma once  // src/monitor/history_db.h: the monitor history database and its stored retention

#include "core/sqlite.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisklane::monitor {

inline constexpr std::string_view kHistoryDbFileName = "monitor-history.sqlite3";

// Opens monitor-history.sqlite3 in `app_data_dir`, creating the file and its tables `samples`
// and `settings` when missing, and waiting for a lock held by another connection rather than
// failing at once. The folder itself is not created. Dropping the result closes the connection.
[[nodiscard]] std::expected<core::sqlite::Database, std::string> open_history_db(const std::filesystem::path& app_data_dir);

// The stored retention in days: `days` of the single settings row. Fails when there is no row,
// or the value is not an integer that fits 16 bits unsigned (a larger one must not wrap into
// an accepted retention).
[[nodiscard]] std::expected<std::uint16_t, std::string> read_history_retention(sqlite3* db);

}  // namespace brisklane::monitor
