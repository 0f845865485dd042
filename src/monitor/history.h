#pragma once  // src/monitor/history.h: the samples of the monitor history, their pages and the retention

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "monitor/history_db.h"
#include "monitor/monitor_settings.h"
#include "monitor/network_apps.h"
#include "monitor/processes.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

inline constexpr std::int64_t kHistoryBucketMs = 300'000;
inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::size_t kHistoryPageSize = 250;
inline constexpr std::array<std::uint16_t, 4> kAllowedRetentionDays = {30, 90, 180, 365};

inline constexpr std::string_view kInvalidHistoryCursor = "Invalid history cursor.";
inline constexpr std::string_view kUnsupportedRetention = "Unsupported monitor history retention.";

// The start of the five-minute bucket holding `unix_ms` (0 for an instant before the epoch).
[[nodiscard]] std::int64_t history_bucket_start(std::int64_t unix_ms);

// One stored sample as compact JSON text: `time`, seven members of the snapshot, the top
// applications and the network use per application. Every object lists its keys in ascending
// byte order, unlike the snapshot command's declared order; non-finite numbers are null and
// text that is not UTF-8 is written with U+FFFD.
[[nodiscard]] std::string history_sample_text(std::int64_t time_ms, const SystemSnapshot& snapshot,
    const TopApps& apps, const std::vector<NetworkApp>& network_apps);

// Stores one sample unless its bucket has a row already (the first stored row is kept), then
// deletes the rows older than `days` before `time_ms` (a row exactly `days` older stays). The
// prune runs even when the insert failed, unless the file was found unreadable; the first
// failure is returned.
[[nodiscard]] std::expected<void, std::string> store_history_sample(sqlite3* db, std::int64_t time_ms,
    std::string_view payload, std::uint16_t days);

// Up to 250 stored samples with `time` after `after` (-1: from the oldest), oldest first, as one
// JSON array text holding each payload exactly as stored. Fails with "Invalid history cursor."
// for a cursor below -1, the database's message, or the JSON reader's message for the first
// payload that is not JSON (no partial page). Blocks.
[[nodiscard]] std::expected<std::string, std::string> read_history_page(sqlite3* db, std::int64_t after);

// Switches recording on (`enabled`) or off and sets the retention, holding the recorder's lock
// for the whole change: stores the setting (0 when off), deletes the rows older than `days`
// before `now_ms`, commits, and only then changes `recorder`. A retention other than 30, 90,
// 180 or 365 fails with "Unsupported monitor history retention." before anything happens (also
// when switching off). `run_db` runs the transaction under the lock; on any failure it is
// rolled back, the recorder keeps its state, and the failure's text comes back.
[[nodiscard]] std::expected<void, std::string> set_history_retention(HistoryRecorder& recorder,
    const HistoryDbRunner& run_db, bool enabled, std::uint16_t days, std::int64_t now_ms);

}  // namespace brisklane::monitor
