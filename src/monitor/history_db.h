#pragma once  // src/monitor/history_db.h: the monitor history database and its stored retention

#include "core/sqlite.h"
#include "monitor/monitor_settings.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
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

// Work on an open connection to the history database. It returns at its first failure of the
// database library, so that the connection's latest result is that failure's.
using HistoryDbWork = std::function<std::expected<void, std::string>(sqlite3*)>;
// Runs one piece of work on the history database; tests pass their own.
using HistoryDbRunner = std::function<std::expected<void, std::string>(const HistoryDbWork&)>;

// Opens the history database as open_history_db does and runs `work` on it. When the library
// finds the file unreadable (damaged or no database at all) while the tables are set up or
// during `work`, the file is set aside beside itself as
// "monitor-history.unreadable-<UTC time>.sqlite3" together with its -journal, -wal and -shm
// files, `file.untold_set_aside` names it, and `work` runs once more on a new database. A file
// that another caller set aside meanwhile is not touched again. Fails with the open's, the
// setting aside's or `work`'s failure. Blocks.
[[nodiscard]] std::expected<void, std::string> with_history_db(const std::filesystem::path& app_data_dir,
    HistoryFile& file, const HistoryDbWork& work);

// with_history_db in the application data folder; fails with that folder's error when there is
// no home folder.
[[nodiscard]] std::expected<void, std::string> with_app_history_db(HistoryFile& file, const HistoryDbWork& work);

// The file set aside that the page has not been told of, which from now on counts as told.
[[nodiscard]] std::optional<std::filesystem::path> take_untold_set_aside(HistoryFile& file);

// The stored retention in days: `days` of the single settings row. Fails when there is no row,
// or the value is not an integer that fits 16 bits unsigned (a larger one must not wrap into
// an accepted retention).
[[nodiscard]] std::expected<std::uint16_t, std::string> read_history_retention(sqlite3* db);

}  // namespace brisklane::monitor
