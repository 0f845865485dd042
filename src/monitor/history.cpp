/*
 * Turns monitor readings into JSON text, keeps one row per time in SQLite, prunes rows past the
 * retention, and joins rows back into pages. A sample goes from history_sample_text to
 * store_history_sample as finished text, and read_history_page hands that text out without
 * rebuilding it. Database helpers return at their first failure, because failed_as_unreadable goes
 * by the connection's latest result. The recorder in memory is changed only by
 * set_history_retention, under its mutex and after the database has accepted the change.
 */
#include "monitor/history.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/json.h"

namespace brisklane::monitor {
namespace {

// nlohmann::json keeps object keys in a std::map, which orders them by unsigned byte value.
using SortedJson = nlohmann::json;

// Copies the value recursively into the map-backed type, so nested objects are ordered too; arrays
// keep their element order.
SortedJson sorted(const core::Json& value)
{
    switch (value.type()) {
    case core::Json::value_t::object: {
        SortedJson out = SortedJson::object();
        for (const auto& [key, member] : value.items())
            out[key] = sorted(member);
        return out;
    }
    case core::Json::value_t::array: {
        SortedJson out = SortedJson::array();
        for (const auto& element : value)
            out.push_back(sorted(element));
        return out;
    }
    case core::Json::value_t::boolean: return value.get<bool>();
    // Signed and unsigned integers stay apart because an unsigned value above 9223372036854775807
    // does not fit std::int64_t.
    case core::Json::value_t::number_integer: return value.get<std::int64_t>();
    case core::Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case core::Json::value_t::number_float: return value.get<double>();
    case core::Json::value_t::string: return value.get<std::string>();
    default: return nullptr;
    }
}

// `sql` must take exactly one parameter, ?1. One step is enough, since an INSERT or DELETE that
// returns no rows runs to its end in it.
std::expected<void, std::string> run_with_value(sqlite3* db, std::string_view sql, std::int64_t value)
{
    auto stmt = core::sqlite::prepare(db, sql);
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto bound = core::sqlite::bind_int64(stmt->get(), 1, value); !bound)
        return bound;
    if (auto stepped = core::sqlite::step(stmt->get()); !stepped)
        return std::unexpected(stepped.error());
    return {};
}

std::expected<void, std::string> insert_sample(sqlite3* db, std::int64_t time_ms, std::string_view payload)
{
    // A second row with the same time is skipped and still counts as success. The time is not
    // rounded here, so it must already be a bucket start, or one bucket could get several rows.
    auto stmt = core::sqlite::prepare(db, "INSERT OR IGNORE INTO samples VALUES (?1, ?2)");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto bound = core::sqlite::bind_int64(stmt->get(), 1, time_ms); !bound)
        return bound;
    if (auto bound = core::sqlite::bind_text(stmt->get(), 2, payload); !bound)
        return bound;
    if (auto stepped = core::sqlite::step(stmt->get()); !stepped)
        return std::unexpected(stepped.error());
    return {};
}

// Saturates instead of overflowing: a clock far in the past or future must not wrap the cutoff.
std::int64_t cutoff(std::int64_t time_ms, std::uint16_t days)
{
    const std::int64_t span = static_cast<std::int64_t>(days) * kDayMs;
    // Compares against the minimum plus the span, which cannot overflow, whereas subtracting first
    // could.
    return time_ms < std::numeric_limits<std::int64_t>::min() + span ? std::numeric_limits<std::int64_t>::min()
                                                                     : time_ms - span;
}

std::expected<void, std::string> write_retention(sqlite3* db, bool enabled, std::uint16_t days, std::int64_t now_ms)
{
    if (auto begun = core::sqlite::exec(db, "BEGIN DEFERRED"); !begun)
        return begun;
    // Switching off stores 0, but the prune below still uses `days`: off with 30 deletes rows
    // older than 30 days and keeps the newer ones.
    auto changed = run_with_value(db, "INSERT OR REPLACE INTO settings VALUES (1, ?1)", enabled ? days : 0);
    if (changed)
        changed = run_with_value(db, "DELETE FROM samples WHERE time < ?1", cutoff(now_ms, days));
    // A failed COMMIT can leave the transaction open, so its failure also reaches the ROLLBACK
    // below.
    if (changed)
        changed = core::sqlite::exec(db, "COMMIT");
    // The first failure is the one worth reporting. A file found unreadable is set aside whole
    // by the caller, whose close ends the transaction; a ROLLBACK would hide why it failed.
    if (!changed && !core::sqlite::failed_as_unreadable(db))
        (void)core::sqlite::exec(db, "ROLLBACK");
    return changed;
}

}  // namespace

std::int64_t history_bucket_start(std::int64_t unix_ms)
{
    // Integer division drops the remainder: 1,000,000 / 300,000 gives 3, so the bucket starts at
    // 900,000. Clamping first keeps every start at 0 or above, which lets the cursor -1 mean
    // "before all rows".
    return std::max<std::int64_t>(unix_ms, 0) / kHistoryBucketMs * kHistoryBucketMs;
}

std::string history_sample_text(std::int64_t time_ms, const SystemSnapshot& snapshot, const TopApps& apps,
    const std::vector<NetworkApp>& network_apps)
{
    SortedJson recorded = SortedJson::object();
    recorded["cpu"] = sorted(core::Json(snapshot.cpu));
    recorded["memory"] = sorted(core::Json(snapshot.memory));
    recorded["disk_io"] = sorted(core::Json(snapshot.disk_io));
    recorded["network"] = sorted(core::Json(snapshot.network));
    recorded["power"] = sorted(core::Json(snapshot.power));
    recorded["app_cpu_power"] = sorted(core::Json(snapshot.app_cpu_power));
    recorded["top_processes"] = sorted(core::Json(snapshot.top_processes));
    SortedJson sample = SortedJson::object();
    sample["time"] = time_ms;
    sample["snapshot"] = std::move(recorded);
    sample["apps"] = sorted(core::Json(apps));
    sample["networkApps"] = sorted(core::Json(network_apps));
    // The replace handler matters for names that are not valid UTF-8: the default one would throw.
    return sample.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::expected<void, std::string> store_history_sample(sqlite3* db, std::int64_t time_ms, std::string_view payload,
    std::uint16_t days)
{
    auto inserted = insert_sample(db, time_ms, payload);
    if (!inserted && core::sqlite::failed_as_unreadable(db))
        return inserted;  // the prune would fail alike and hide the reason from the caller
    // The cutoff counts from the sample's own time, so the row just inserted never falls below it.
    auto pruned = run_with_value(db, "DELETE FROM samples WHERE time < ?1", cutoff(time_ms, days));
    return inserted ? pruned : inserted;
}

std::expected<std::string, std::string> read_history_page(sqlite3* db, std::int64_t after)
{
    if (after < -1)
        return std::unexpected(std::string(kInvalidHistoryCursor));
    // Continuing after the last time seen, not by an offset, means rows pruned between two pages
    // cannot make the reader skip others.
    auto stmt = core::sqlite::prepare(db, "SELECT payload FROM samples WHERE time > ?1 ORDER BY time LIMIT 250");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto bound = core::sqlite::bind_int64(stmt->get(), 1, after); !bound)
        return std::unexpected(bound.error());
    std::string page = "[";
    for (;;) {
        auto stepped = core::sqlite::step(stmt->get());
        if (!stepped)
            return std::unexpected(stepped.error());
        if (*stepped == core::sqlite::Step::Done)
            break;
        const auto payload = core::sqlite::column_text(stmt->get(), 0);
        if (!payload)
            return std::unexpected(std::string("A stored history sample is not text"));
        // The payloads go out as stored; checking them without building documents keeps a
        // page of a year's paging cheap. Only a failure is parsed again, for its message.
        if (!SortedJson::accept(*payload)) {
            // The fixed message covers text that accept() refuses but parse_json_strict takes,
            // where there is no error to pass on.
            auto parsed = core::parse_json_strict(*payload);
            return std::unexpected(parsed ? std::string("A stored history sample is not JSON") : parsed.error());
        }
        // A size above 1 means a payload already follows the bracket; with no rows the page is
        // "[]".
        if (page.size() > 1)
            page += ',';
        page += *payload;
    }
    page += ']';
    return page;
}

std::expected<void, std::string> set_history_retention(HistoryRecorder& recorder, const HistoryDbRunner& run_db,
    bool enabled, std::uint16_t days, std::int64_t now_ms)
{
    if (std::ranges::find(kAllowedRetentionDays, days) == kAllowedRetentionDays.end())
        return std::unexpected(std::string(kUnsupportedRetention));
    std::lock_guard lock(recorder.mutex);
    // The runner may call the work twice, as with_history_db does after setting a file aside. That
    // is sound because write_retention begins its own transaction and writes the same values each
    // time.
    if (auto written = run_db([&](sqlite3* db) { return write_retention(db, enabled, days, now_ms); }); !written)
        return written;
    recorder.retention_days = enabled ? std::optional<std::uint16_t>(days) : std::nullopt;
    return {};
}

}  // namespace brisklane::monitor
