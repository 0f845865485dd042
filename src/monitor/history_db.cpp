#include "monitor/history_db.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "core/durable_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::monitor {
namespace {

constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS samples (time INTEGER PRIMARY KEY, payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY CHECK (id = 1), days INTEGER NOT NULL);";

// SQLite would create the file with the umask's mode (usually 0644), readable by every user.
std::expected<void, std::string> make_private_file(const std::filesystem::path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(platform::os_error_text("Could not open database " + path.string(), errno));
    while (::fchmod(fd.get(), 0600) != 0) {
        if (errno != EINTR)
            return std::unexpected(platform::os_error_text("Could not open database " + path.string(), errno));
    }
    return {};
}

}  // namespace

std::expected<core::sqlite::Database, std::string> open_history_db(const std::filesystem::path& app_data_dir)
{
    if (auto made = core::create_private_folders(app_data_dir); !made)
        return std::unexpected("Could not create " + app_data_dir.string() + ": " + made.error());
    const auto path = app_data_dir / kHistoryDbFileName;
    if (auto made = make_private_file(path); !made)
        return std::unexpected(made.error());
    auto db = core::sqlite::open(path, kHistoryBusyTimeoutMs);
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
