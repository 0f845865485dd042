#pragma once  // src/achievements/store.h: the achievements file, its strict reading and canonical writing

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::achievements {

using Json = core::Json;
using BadgeId = std::uint8_t;
using DayNumber = std::int64_t;  // whole days since 1970-01-01 in UTC

// The figures of one finished scan as the page reported them.
struct ScanTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint32_t secs = 0;

    bool operator==(const ScanTotals&) const = default;
};

// The web service's activity figures, passed to the page unchanged. Optional members that are
// absent stay out of the written object.
struct ServerProgress {
    std::uint32_t total_days = 0;
    std::uint32_t best_month = 0;
    std::uint32_t months = 0;
    std::uint32_t best_year = 0;
    std::optional<std::uint32_t> active_streak;
    std::optional<std::uint32_t> current_streak;
    std::optional<bool> scanned_today;
    std::uint32_t streak = 0;
    std::uint32_t scan_months = 0;
    std::uint32_t total_scans = 0;

    bool operator==(const ServerProgress&) const = default;
};

// The body of a successful check-in reply, kept as it came.
struct ServerStatus {
    std::vector<BadgeId> earned;
    ServerProgress progress;
    std::optional<std::string> token;

    bool operator==(const ServerStatus&) const = default;
};

// The whole content of achievements.json. The file always says null for `token`: the device
// token lives in the credential store. `token` holds one only when an older file kept it in
// clear, until the next save moves it to the credential store.
struct Store {
    bool opted_in = false;
    std::optional<std::string> token;
    std::map<BadgeId, std::int64_t> badges;       // badge -> time first recorded (Unix seconds)
    std::map<BadgeId, std::int64_t> server_seen;  // badge -> time first seen in a reply
    std::vector<BadgeId> unsent;                  // ascending, no repeats
    std::map<std::string, std::string> share_urls;  // platform -> link, byte order of the name
    std::optional<DayNumber> last_checkin_day;
    std::optional<DayNumber> scans_day;
    std::uint32_t scans_today = 0;
    std::optional<ScanTotals> pending_scan;
    std::optional<ServerStatus> server;
    std::vector<DayNumber> scan_days;  // ascending, no repeats

    bool operator==(const Store&) const = default;
};

struct Streak {
    std::uint32_t current = 0;
    bool today = false;
    bool waiting = false;
};

// What the page receives from get_achievements and the check-in commands.
struct AchievementsSummary {
    bool opted_in = false;
    std::vector<BadgeId> local;
    std::map<BadgeId, std::int64_t> earned_at;
    std::optional<ServerStatus> server;  // its token is always null
    std::map<std::string, std::string> share_urls;
    Streak streak;
};

void to_json(Json& out, const ScanTotals& totals);
void to_json(Json& out, const ServerProgress& progress);
void to_json(Json& out, const ServerStatus& status);
void to_json(Json& out, const Streak& streak);
void to_json(Json& out, const AchievementsSummary& summary);

// The day number of a Unix time; 0 for a time before the epoch.
[[nodiscard]] DayNumber day_of(std::int64_t unix_seconds);

// Reads a whole achievements file by the strict rules: a repeated member, a byte-order mark, a
// value of the wrong type or out of its range, a badge key that is not a decimal number from 0
// to 255 written without leading zeros, a scan record missing a member, or anything but white
// space after the object makes the whole file unreadable. Unknown members are ignored. The
// error names the fault.
[[nodiscard]] std::expected<Store, std::string> parse_store(std::string_view text);

// A check-in reply body under the same rules (unknown members ignored).
[[nodiscard]] std::expected<ServerStatus, std::string> parse_server_status(std::string_view text);

// The canonical file text: compact, members in declared order, badge keys in numeric order,
// the token written as null.
[[nodiscard]] std::string store_text(const Store& store);

// Adds `day` to `scan_days` and drops every day at or below `day` - 400.
void add_scan_day(Store& store, DayNumber day);

// The summary the page shows, with `today` as the current day number.
[[nodiscard]] AchievementsSummary build_achievements_summary(const Store& store, DayNumber today);

// The file inside the application data folder.
inline constexpr std::string_view kStoreFileName = "achievements.json";

// Reads `path`; whatever goes wrong (no file, unreadable, invalid) gives the default Store.
// `unreadable` is set when a file exists but could not be read or parsed. Blocks.
[[nodiscard]] Store read_store_file(const std::filesystem::path& path, bool* unreadable = nullptr);

// What the last read found at the path a save replaces.
enum class OldStoreFile { Readable, Unreadable };

// Replaces `path` atomically with the canonical text of `store`. A file there that the last read
// found unreadable (`old`) is first renamed to "<name>.invalid-<unix seconds>", so one bad byte or
// an older writer's file is kept for the user instead of being overwritten. The error is the
// operating system's text. Blocks.
[[nodiscard]] std::expected<void, std::string> write_store_file(const std::filesystem::path& path,
                                                                const Store& store, std::int64_t now_seconds,
                                                                OldStoreFile old);

}  // namespace brisklane::achievements
