#pragma once  // src/core/sqlite.h: owners of SQLite connections and statements, and failures as values
// The library's own header stays out of here: callers see only the opaque handles. Values reach
// a statement through bound parameters only, never by building SQL text from them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brisklane::core::sqlite {

struct CloseDatabase {
    void operator()(sqlite3* db) const noexcept;
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* stmt) const noexcept;
};
// Dropping the owner closes the connection (or finalizes the statement).
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Opens the database file at `path` for reading and writing, creating the file when it is
// missing (never its folder). Waits up to `busy_ms` for a lock another connection holds
// instead of failing at once. Fails with "Could not open database <path>: <reason>".
[[nodiscard]] std::expected<Database, std::string> open(const std::filesystem::path& path, int busy_ms);

// Runs fixed SQL, possibly several statements (schema set-up); takes no values.
[[nodiscard]] std::expected<void, std::string> exec(sqlite3* db, std::string_view sql);

// One statement from `sql`; fails with "Could not prepare statement: <reason>".
[[nodiscard]] std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

// Binds the parameter at `index` (from 1); the text is copied.
[[nodiscard]] std::expected<void, std::string> bind_int64(sqlite3_stmt* stmt, int index, std::int64_t value);
[[nodiscard]] std::expected<void, std::string> bind_text(sqlite3_stmt* stmt, int index, std::string_view value);

enum class Step { Row, Done };

// Advances the statement: a row to read, or done. Fails with "Could not run statement: <reason>".
[[nodiscard]] std::expected<Step, std::string> step(sqlite3_stmt* stmt);

// Whether the connection's latest call failed because the file is damaged or is no database at
// all (SQLITE_CORRUPT, SQLITE_NOTADB), which no retry mends. Ask right after the failed call:
// the next call on the connection replaces the code.
[[nodiscard]] bool failed_as_unreadable(sqlite3* db);

// Column `index` (from 0) of the current row when it holds an integer; nothing for text,
// reals, blobs and NULL, which SQLite would otherwise convert silently.
[[nodiscard]] std::optional<std::int64_t> column_int64(sqlite3_stmt* stmt, int index);

// Column `index` of the current row when it holds text; valid until the statement steps again
// or is finalized. Nothing for other types, which SQLite would otherwise convert silently.
[[nodiscard]] std::optional<std::string_view> column_text(sqlite3_stmt* stmt, int index);

}  // namespace brisklane::core::sqlite
