#include "monitor/history_db.h"

#include <limits>

namespace brisklane::monitor {
namespace {

// The recorder thread and the history commands use their own connections to the same file.
constexpr int busy_wait_ms = 5000;

constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS samples (time INTEGER PRIMARY KEY, payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY CHECK (id = 1), days INTEGER NOT NULL);";

}  // namespace

std::expected<core::sqlite::Database, std::string> open_history_db(const std::filesystem::path& app_data_dir)
{
    auto db = core::sqlite::open(app_data_dir / kHistoryDbFileName, busy_wait_ms);
    if (!db)
        return std::unexpected(db.error());
    if (auto made = core::sqlite::exec(db->get(), schema); !made)
        return std::unexpected(made.error());
    return db;
}

std::expected<std::uint16_t, std::string> read_history_retention(sqlite3* db)
{
    auto stmt = core::sqlite::prepare(db, "SELECT days FROM settings WHERE id = 1");
    if (!stmt)
        return std::unexpected(stmt.error());
    auto stepped = core::sqlite::step(stmt->get());
    if (!stepped)
        return std::unexpected(stepped.error());
    if (*stepped == core::sqlite::Step::Done)
        return std::unexpected(std::string("No history retention is stored"));
    const auto days = core::sqlite::column_int64(stmt->get(), 0);
    if (!days || *days < 0 || *days > std::numeric_limits<std::uint16_t>::max())
        return std::unexpected(std::string("The stored history retention is not a number of days"));
    return static_cast<std::uint16_t>(*days);
}

}  // namespace brisklane::monitor
