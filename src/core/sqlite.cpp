/*
 * Wraps SQLite's C calls so that failures come back as text in std::expected. A caller opens a
 * connection, prepares a statement on it, binds values, then steps and reads columns while a row
 * is current; exec serves SQL that needs neither values nor rows. The functions borrow raw
 * handles, and ownership stays with the caller's Database and Statement.
 */
#include "core/sqlite.h"

#include <sqlite3.h>

namespace brisklane::core::sqlite {
namespace {

std::unexpected<std::string> failure(std::string_view what, sqlite3* db)
{
    // The concatenation copies the message, which SQLite owns and may overwrite at the next call
    // on the connection.
    return std::unexpected(std::string(what) + ": " + sqlite3_errmsg(db));
}

std::expected<void, std::string> bound(int code, sqlite3_stmt* stmt)
{
    if (code != SQLITE_OK)
        return failure("Could not bind parameter", sqlite3_db_handle(stmt));
    return {};
}

}  // namespace

void CloseDatabase::operator()(sqlite3* db) const noexcept
{
    // If statements are still open, SQLite frees the connection only once the last is finalized,
    // so the owners may be dropped in either order.
    sqlite3_close_v2(db);
}

void FinalizeStatement::operator()(sqlite3_stmt* stmt) const noexcept
{
    sqlite3_finalize(stmt);
}

std::expected<Database, std::string> open(const std::filesystem::path& path, int busy_ms)
{
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // A handle comes back even when the open fails (unless memory ran out); it holds the reason.
    Database db(raw);
    const std::string prefix = "Could not open database " + path.string();
    // Without a handle there is no connection to ask, so the reason comes from the code alone.
    if (code != SQLITE_OK)
        return db ? failure(prefix, db.get()) : std::unexpected(prefix + ": " + sqlite3_errstr(code));
    if (sqlite3_busy_timeout(db.get(), busy_ms) != SQLITE_OK)
        return failure(prefix, db.get());
    return db;
}

std::expected<void, std::string> exec(sqlite3* db, std::string_view sql)
{
    // sqlite3_exec reads up to a terminating zero, which a view need not have.
    const std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure("Could not run statement", db);
    return {};
}

std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql)
{
    sqlite3_stmt* raw = nullptr;
    // The null tail pointer means that text after the first statement is ignored.
    const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement stmt(raw);
    if (code != SQLITE_OK)
        return failure("Could not prepare statement", db);
    if (!stmt)  // only blanks or comments: nothing would run, which is never what a caller meant
        return std::unexpected(std::string("Could not prepare statement: no statement in the text"));
    return stmt;
}

std::expected<void, std::string> bind_int64(sqlite3_stmt* stmt, int index, std::int64_t value)
{
    return bound(sqlite3_bind_int64(stmt, index, value), stmt);
}

std::expected<void, std::string> bind_text(sqlite3_stmt* stmt, int index, std::string_view value)
{
    return bound(sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT), stmt);
}

std::expected<Step, std::string> step(sqlite3_stmt* stmt)
{
    switch (sqlite3_step(stmt)) {
    case SQLITE_ROW: return Step::Row;
    case SQLITE_DONE: return Step::Done;
    // This includes SQLITE_BUSY, once the wait set in open has run out.
    default: return failure("Could not run statement", sqlite3_db_handle(stmt));
    }
}

bool failed_as_unreadable(sqlite3* db)
{
    // Extended codes keep the primary code in their low 8 bits: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff gives 11, SQLITE_CORRUPT.
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<std::int64_t> column_int64(sqlite3_stmt* stmt, int index)
{
    if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(stmt, index);
}

std::optional<std::string_view> column_text(sqlite3_stmt* stmt, int index)
{
    if (sqlite3_column_type(stmt, index) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    if (text == nullptr)  // out of memory while converting
        return std::nullopt;
    // The size is asked for after the text, so it counts the bytes of that UTF-8 form, including
    // any zero bytes inside.
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

}  // namespace brisklane::core::sqlite
