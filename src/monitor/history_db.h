#pragma once  // src/monitor/history_db.h: the monitor history database and its stored retention

#include "core/sqlite.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisklane::monitor {

inline constexpr std::string_view kHistoryDbFileName = "monitor-history.sqlite3";

// How long a connection waits for a lock another connection holds before failing.
inline constexpr int kHistoryBusyTimeoutMs = 3000;

// Opens monitor-history.sqlite3 in `app_data_dir`, creating the file and its tables `samples`
// and `settings` when missing. The file holds process names and usage, so it is private: a
// missing folder is created with mode 0700 (and its missing parents), the file is created with
// mode 0600 and an existing one is narrowed to 0600; SQLite gives its journal the same mode.
// Fails with the system's or the database library's reason. Dropping the result closes the
// connection. Blocks.
[[nodiscard]] std::expected<core::sqlite::Database, std::string> open_history_db(const std::filesystem::path& app_data_dir);

// The stored retention in days: `days` of the single settings row. Fails when there is no row,
// or the value is not an integer that fits 16 bits unsigned (a larger one must not wrap into
// an accepted retention).
[[nodiscard]] std::expected<std::uint16_t, std::string> read_history_retention(sqlite3* db);

}  // namespace brisklane::monitor
