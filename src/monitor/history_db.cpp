#include "monitor/history_db.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/time_text.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS samples (time INTEGER PRIMARY KEY, payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY CHECK (id = 1), days INTEGER NOT NULL);";

// The files SQLite keeps beside a database. A journal left beside a new file of the same name
// would be rolled back into it, so they go with the file they belong to.
constexpr std::array<std::string_view, 3> companion_suffixes = {"-journal", "-wal", "-shm"};

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// SQLite would create the file with the umask's mode (usually 0644), readable by every user.
// Answers which file the path names, so that a later look can tell whether it was replaced.
std::expected<FileId, std::string> make_private_file(const fs::path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(platform::os_error_text("Could not open database " + path.string(), errno));
    while (::fchmod(fd.get(), 0600) != 0) {
        if (errno != EINTR)
            return std::unexpected(platform::os_error_text("Could not open database " + path.string(), errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(platform::os_error_text("Could not open database " + path.string(), errno));
    return FileId{st.st_dev, st.st_ino};
}

struct OpenedFile {
    core::sqlite::Database db;
    FileId id;
};

std::expected<OpenedFile, std::string> open_file(const fs::path& app_data_dir)
{
    if (auto made = core::create_private_folders(app_data_dir); !made)
        return std::unexpected("Could not create " + app_data_dir.string() + ": " + made.error());
    const auto path = app_data_dir / kHistoryDbFileName;
    auto id = make_private_file(path);
    if (!id)
        return std::unexpected(id.error());
    auto db = core::sqlite::open(path, kHistoryBusyTimeoutMs);
    if (!db)
        return std::unexpected(db.error());
    return OpenedFile{std::move(*db), *id};
}

// One run of the work: its outcome, and the file when the library found it unreadable.
struct Attempt {
    std::expected<void, std::string> outcome;
    std::optional<FileId> unreadable;
};

Attempt attempt(const fs::path& app_data_dir, const HistoryDbWork& work)
{
    auto opened = open_file(app_data_dir);
    if (!opened)
        return {std::unexpected(opened.error()), std::nullopt};
    auto outcome = core::sqlite::exec(opened->db.get(), schema);
    if (outcome)
        outcome = work(opened->db.get());
    if (!outcome && core::sqlite::failed_as_unreadable(opened->db.get()))
        return {std::move(outcome), opened->id};
    return {std::move(outcome), std::nullopt};
}

bool is_missing(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) { return fs::path(path.native() + std::string(suffix)); }

// "monitor-history.unreadable-20240601T120000Z.sqlite3", with "-2", "-3", ... before the
// extension when that name or one of its companions is taken.
fs::path set_aside_name(const fs::path& app_data_dir)
{
    const std::time_t now = core::unix_seconds_now();
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    std::array<char, 32> stamp {};
    std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = "monitor-history.unreadable-" + std::string(stamp.data());
    for (int number = 1;; ++number) {
        const fs::path candidate = app_data_dir / (base + (number == 1 ? "" : "-" + std::to_string(number)) + ".sqlite3");
        bool free = is_missing(candidate);
        for (std::string_view suffix : companion_suffixes)
            free = free && is_missing(with_suffix(candidate, suffix));
        if (free)
            return candidate;
    }
}

std::expected<void, std::string> move_aside(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT)
        return {};
    return std::unexpected(platform::os_error_text("Could not set the unreadable monitor history aside", errno));
}

// The unreadable file `id` and its companions go aside, unless the path names another file by
// now: a second caller that met the same file finds the new one in its place.
std::expected<void, std::string> set_aside(const fs::path& app_data_dir, HistoryFile& file, FileId id)
{
    const std::lock_guard lock(file.mutex);
    const fs::path path = app_data_dir / kHistoryDbFileName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || FileId{st.st_dev, st.st_ino} != id)
        return {};
    const fs::path aside = set_aside_name(app_data_dir);
    // Companions first: a new file made under the name meanwhile must never meet the old journal.
    for (std::string_view suffix : companion_suffixes)
        if (auto moved = move_aside(with_suffix(path, suffix), with_suffix(aside, suffix)); !moved)
            return moved;
    if (auto moved = move_aside(path, aside); !moved)
        return moved;
    file.untold_set_aside = aside;
    return {};
}

}  // namespace

std::expected<core::sqlite::Database, std::string> open_history_db(const fs::path& app_data_dir)
{
    auto opened = open_file(app_data_dir);
    if (!opened)
        return std::unexpected(opened.error());
    if (auto made = core::sqlite::exec(opened->db.get(), schema); !made)
        return std::unexpected(made.error());
    return std::move(opened->db);
}

std::expected<void, std::string> with_history_db(const fs::path& app_data_dir, HistoryFile& file, const HistoryDbWork& work)
{
    Attempt first = attempt(app_data_dir, work);
    if (!first.unreadable)
        return first.outcome;
    if (auto moved = set_aside(app_data_dir, file, *first.unreadable); !moved)
        return moved;
    return attempt(app_data_dir, work).outcome;
}

std::expected<void, std::string> with_app_history_db(HistoryFile& file, const HistoryDbWork& work)
{
    auto dir = core::app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    return with_history_db(*dir, file, work);
}

std::optional<fs::path> take_untold_set_aside(HistoryFile& file)
{
    const std::lock_guard lock(file.mutex);
    return std::exchange(file.untold_set_aside, std::nullopt);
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
