/*
 * Turns the achievements Store into JSON text and back, reads and replaces its file, and derives
 * the summary from it. Reading goes from file text to a parsed document and then to one reader per
 * member; a broken member abandons the whole result, while a missing one keeps its default.
 * Writing sorts the sets and leaves out the token. read_store_file reports an unreadable file
 * through a flag, and write_store_file needs that fact from its caller to set the old file aside
 * before a new one takes its name.
 */
#include "achievements/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/durable_write.h"
#include "core/file_read.h"
#include "platform/os_error.h"

namespace brisklane::achievements {
namespace {

using Fail = std::unexpected<std::string>;

// The failure naming member `name` and what is wrong with it. Formatted rather than
// concatenated: g++ 12 warns of an unbounded memcpy inside `"`" + std::string(name)`, which
// copies a few bytes.
Fail broken(std::string_view name, std::string_view why)
{
    return Fail(fmt::format("`{}` {}", name, why));
}

// Each reader below takes a value of the parsed document and either converts it or names
// the member that broke the rules; the first broken member makes the whole file unreadable.

[[nodiscard]] std::expected<std::uint64_t, std::string> read_unsigned(const Json& value, std::string_view name,
                                                                      std::uint64_t max)
{
    // Negative numbers are number_integer and fractions number_float; neither is a count.
    if (!value.is_number_unsigned())
        return broken(name, "is not an unsigned integer");
    // Callers that narrow the result pass the limit of their own field as `max`, so their casts
    // lose nothing: 300 is refused for a badge instead of wrapping to 44.
    const auto number = value.get<std::uint64_t>();
    if (number > max)
        return broken(name, "is out of range");
    return number;
}

[[nodiscard]] std::expected<std::int64_t, std::string> read_signed(const Json& value, std::string_view name)
{
    // is_number_integer is true for unsigned numbers too, hence the second test. Non-negative
    // numbers are parsed as unsigned and need the range check below before the cast:
    // 9223372036854775807 passes and 9223372036854775808 is refused.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return broken(name, "is not a signed 64-bit integer");
}

[[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> read_optional_day(const Json& value,
                                                                                        std::string_view name)
{
    // Null is a valid value here and means that no day is set; store_text writes an empty day this
    // way.
    if (value.is_null())
        return std::optional<std::int64_t>();
    auto day = read_signed(value, name);
    if (!day)
        return Fail(day.error());
    return std::optional<std::int64_t>(*day);
}

[[nodiscard]] std::expected<bool, std::string> read_bool(const Json& value, std::string_view name)
{
    if (!value.is_boolean())
        return broken(name, "is not a boolean");
    return value.get<bool>();
}

[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& value,
                                                                                        std::string_view name)
{
    if (value.is_null())
        return std::optional<std::string>();
    if (!value.is_string())
        return broken(name, "is not text or null");
    return std::optional<std::string>(value.get<std::string>());
}

// Badge keys are the canonical decimal spelling only ("7", never "07" or "+7"), so every
// badge has one member name and a file cannot name the same badge twice.
[[nodiscard]] std::optional<BadgeId> badge_key(std::string_view key)
{
    // A lone "0" passes, as only longer keys may not start with a zero. The length cap also bounds
    // the sum: three digits reach at most 999, so `number` cannot overflow before the test against
    // 255.
    if (key.empty() || key.size() > 3 || (key.size() > 1 && key[0] == '0'))
        return std::nullopt;
    unsigned number = 0;
    for (const char c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + unsigned(c - '0');
    }
    if (number > 255)
        return std::nullopt;
    return static_cast<BadgeId>(number);
}

[[nodiscard]] std::expected<BadgeId, std::string> read_badge(const Json& value, std::string_view name)
{
    auto number = read_unsigned(value, name, 255);
    if (!number)
        return Fail(number.error());
    return static_cast<BadgeId>(*number);
}

[[nodiscard]] std::expected<std::map<BadgeId, std::int64_t>, std::string> read_badge_times(const Json& value,
                                                                                          std::string_view name)
{
    if (!value.is_object())
        return broken(name, "is not an object");
    std::map<BadgeId, std::int64_t> out;
    for (const auto& [key, time] : value.items()) {
        const auto badge = badge_key(key);
        if (!badge)
            return broken(name, "has the key `" + key + "`, which is not a badge number");
        auto seconds = read_signed(time, name);
        if (!seconds)
            return Fail(seconds.error());
        out[*badge] = *seconds;
    }
    return out;
}

// Keeps the order and the repeats of the array. parse_store later normalises `unsent`, whereas the
// `earned` list of a server status stays as it was received.
[[nodiscard]] std::expected<std::vector<BadgeId>, std::string> read_badge_list(const Json& value, std::string_view name)
{
    if (!value.is_array())
        return broken(name, "is not an array");
    std::vector<BadgeId> out;
    for (const Json& item : value) {
        auto badge = read_badge(item, name);
        if (!badge)
            return Fail(badge.error());
        out.push_back(*badge);
    }
    return out;
}

// Sets are written ascending without repeats; a file that holds them otherwise is still read,
// and normalised.
template <typename T>
void normalise_set(std::vector<T>& values)
{
    // std::unique drops only equal neighbours, so the sort has to come first: 9, 3, 9 becomes 3,
    // 9, 9 and then 3, 9.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

[[nodiscard]] std::expected<ScanTotals, std::string> read_scan_totals(const Json& value)
{
    if (!value.is_object())
        return Fail("`pending_scan` is not an object");
    ScanTotals totals;
    // These flags tell an absent member from one whose value is 0. A scan with only some of its
    // totals is refused, not filled up with zeros.
    bool has_files = false, has_bytes = false, has_secs = false;
    for (const auto& [key, member] : value.items()) {
        if (key == "files" || key == "bytes") {
            auto number = read_unsigned(member, key, std::numeric_limits<std::uint64_t>::max());
            if (!number)
                return Fail(number.error());
            (key == "files" ? totals.files : totals.bytes) = *number;
            (key == "files" ? has_files : has_bytes) = true;
        } else if (key == "secs") {
            // `secs` is a 32-bit field, so its limit is checked before the cast below; `files` and
            // `bytes` may use all 64 bits.
            auto number = read_unsigned(member, key, std::numeric_limits<std::uint32_t>::max());
            if (!number)
                return Fail(number.error());
            totals.secs = static_cast<std::uint32_t>(*number);
            has_secs = true;
        }
    }
    if (!has_files || !has_bytes || !has_secs)
        return Fail("`pending_scan` lacks one of `files`, `bytes` and `secs`");
    return totals;
}

[[nodiscard]] std::expected<ServerProgress, std::string> read_progress(const Json& value)
{
    if (!value.is_object())
        return Fail("`progress` is not an object");
    ServerProgress p;
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    // These counters share one path: a matching key is read and stored through the pointer to its
    // field in `p`. The members handled separately below are optional fields, for which unset
    // differs from 0 or false. A new plain counter needs a row here and a line in to_json, or it
    // is lost between a write and the next read.
    const std::pair<std::string_view, std::uint32_t*> plain[] = {
        {"total_days", &p.total_days}, {"best_month", &p.best_month}, {"months", &p.months},
        {"best_year", &p.best_year},   {"streak", &p.streak},         {"scan_months", &p.scan_months},
        {"total_scans", &p.total_scans},
    };
    for (const auto& [key, member] : value.items()) {
        if (key == "scanned_today") {
            auto flag = read_bool(member, key);
            if (!flag)
                return Fail(flag.error());
            p.scanned_today = *flag;
            continue;
        }
        if (key == "active_streak" || key == "current_streak") {
            auto number = read_unsigned(member, key, u32_max);
            if (!number)
                return Fail(number.error());
            (key == "active_streak" ? p.active_streak : p.current_streak) = static_cast<std::uint32_t>(*number);
            continue;
        }
        for (const auto& [name, field] : plain) {
            if (key != name)
                continue;
            auto number = read_unsigned(member, key, u32_max);
            if (!number)
                return Fail(number.error());
            *field = static_cast<std::uint32_t>(*number);
        }
    }
    return p;
}

// Reads both a fresh check-in reply and the copy kept under the store's `server` member. Absent
// members keep their defaults and unknown ones are skipped, so an empty object is accepted.
[[nodiscard]] std::expected<ServerStatus, std::string> read_server_status(const Json& value)
{
    if (!value.is_object())
        return Fail("the check-in reply is not an object");
    ServerStatus status;
    for (const auto& [key, member] : value.items()) {
        if (key == "earned") {
            auto earned = read_badge_list(member, key);
            if (!earned)
                return Fail(earned.error());
            status.earned = std::move(*earned);
        } else if (key == "progress") {
            auto progress = read_progress(member);
            if (!progress)
                return Fail(progress.error());
            status.progress = *progress;
        } else if (key == "token") {
            auto token = read_optional_text(member, key);
            if (!token)
                return Fail(token.error());
            status.token = std::move(*token);
        }
    }
    return status;
}

// One member of the Store; false when the key is not one of its members.
[[nodiscard]] std::expected<bool, std::string> read_store_member(Store& s, const std::string& key, const Json& v)
{
    // Assigns a field only when its reader succeeded, and otherwise passes the reader's error on.
    // The `true` it returns means that the key was recognised.
    auto set = [](auto& field, auto got) -> std::expected<bool, std::string> {
        if (!got)
            return Fail(got.error());
        field = std::move(*got);
        return true;
    };
    if (key == "opted_in")
        return set(s.opted_in, read_bool(v, key));
    if (key == "token")
        return set(s.token, read_optional_text(v, key));
    if (key == "badges")
        return set(s.badges, read_badge_times(v, key));
    if (key == "server_seen")
        return set(s.server_seen, read_badge_times(v, key));
    if (key == "unsent")
        return set(s.unsent, read_badge_list(v, key));
    if (key == "last_checkin_day")
        return set(s.last_checkin_day, read_optional_day(v, key));
    if (key == "scans_day")
        return set(s.scans_day, read_optional_day(v, key));
    if (key == "scans_today") {
        // Read apart from `set` because read_unsigned yields 64 bits and the field takes 32; the
        // limit passed here makes the cast exact.
        auto n = read_unsigned(v, key, std::numeric_limits<std::uint32_t>::max());
        if (!n)
            return Fail(n.error());
        s.scans_today = static_cast<std::uint32_t>(*n);
        return true;
    }
    if (key == "share_urls") {
        if (!v.is_object())
            return Fail("`share_urls` is not an object");
        for (const auto& [platform, url] : v.items()) {
            if (!url.is_string())
                return Fail("`share_urls` holds a link that is not text");
            s.share_urls[platform] = url.get<std::string>();
        }
        return true;
    }
    if (key == "pending_scan") {
        // store_text writes null when no scan is pending. Returning early leaves the field unset,
        // whereas read_scan_totals would refuse null and so fail the whole file.
        if (v.is_null())
            return true;
        return set(s.pending_scan, read_scan_totals(v));
    }
    if (key == "server") {
        // Null again stands for an absent value, here a store without a server status.
        if (v.is_null())
            return true;
        return set(s.server, read_server_status(v));
    }
    if (key == "scan_days") {
        if (!v.is_array())
            return Fail("`scan_days` is not an array");
        for (const Json& day : v) {
            auto d = read_signed(day, key);
            if (!d)
                return Fail(d.error());
            // Days are taken in file order, repeats included; parse_store sorts them and drops the
            // repeats once all members are read.
            s.scan_days.push_back(*d);
        }
        return true;
    }
    // parse_store looks only for an error and not at this `false`, so an unknown member does not
    // make the file unreadable. It is not kept either: the next write holds just the members that
    // store_text lists.
    return false;
}

[[nodiscard]] Json badge_times_json(const std::map<BadgeId, std::int64_t>& times)
{
    Json out = Json::object();
    // JSON member names are text, so badge 7 becomes "7", the spelling that badge_key accepts when
    // the file is read back.
    for (const auto& [badge, time] : times)
        out[std::to_string(badge)] = time;
    return out;
}

[[nodiscard]] Json optional_json(const auto& value)
{
    // A default-constructed Json is null, which the matching readers take back as unset.
    return value ? Json(*value) : Json();
}

}  // namespace

void to_json(Json& out, const ScanTotals& t)
{
    out = {{"files", t.files}, {"bytes", t.bytes}, {"secs", t.secs}};
}

void to_json(Json& out, const ServerProgress& p)
{
    out = {{"total_days", p.total_days}, {"best_month", p.best_month}, {"months", p.months}, {"best_year", p.best_year}};
    // The three optional members are left out when unset and not written as null, because
    // read_progress would refuse null: read_unsigned takes only unsigned numbers and read_bool
    // only booleans.
    if (p.active_streak)
        out["active_streak"] = *p.active_streak;
    if (p.current_streak)
        out["current_streak"] = *p.current_streak;
    if (p.scanned_today)
        out["scanned_today"] = *p.scanned_today;
    out["streak"] = p.streak;
    out["scan_months"] = p.scan_months;
    out["total_scans"] = p.total_scans;
}

void to_json(Json& out, const ServerStatus& s)
{
    // A token that is set is written out here, so code whose output must not carry it has to clear
    // it first, as store_text and build_achievements_summary do on their copies.
    out = {{"earned", s.earned}, {"progress", s.progress}, {"token", optional_json(s.token)}};
}

void to_json(Json& out, const Streak& s)
{
    out = {{"current", s.current}, {"today", s.today}, {"waiting", s.waiting}};
}

void to_json(Json& out, const AchievementsSummary& s)
{
    Json share = Json::object();
    for (const auto& [platform, url] : s.share_urls)
        share[platform] = url;
    out = {{"opted_in", s.opted_in},
           {"local", s.local},
           {"earned_at", badge_times_json(s.earned_at)},
           {"server", optional_json(s.server)},
           {"share_urls", std::move(share)},
           {"streak", s.streak}};
}

// Days are whole UTC days since 1970: second 86,399 is still day 0 and second 86,400 begins day 1.
// Negative times count as day 0.
DayNumber day_of(std::int64_t unix_seconds)
{
    return unix_seconds < 0 ? 0 : unix_seconds / 86'400;
}

std::expected<Store, std::string> parse_store(std::string_view text)
{
    auto doc = core::parse_json_strict(text);
    if (!doc)
        return Fail(doc.error());
    if (!doc->is_object())
        return Fail("the achievements file is not an object");
    Store store;
    // The first failure returns at once and drops the partly filled Store, so callers get a
    // complete result or an error.
    for (const auto& [key, value] : doc->items()) {
        auto read = read_store_member(store, key, value);
        if (!read)
            return Fail(read.error());
    }
    // The file may hold these two lists in another order or with repeats, so they are put into set
    // form before anyone uses them.
    normalise_set(store.unsent);
    normalise_set(store.scan_days);
    return store;
}

std::expected<ServerStatus, std::string> parse_server_status(std::string_view text)
{
    auto doc = core::parse_json_strict(text);
    if (!doc)
        return Fail(doc.error());
    return read_server_status(*doc);
}

std::string store_text(const Store& s)
{
    Json share = Json::object();
    for (const auto& [platform, url] : s.share_urls)  // std::map: ascending byte order
        share[platform] = url;
    // The Store is const here, so the lists are normalised as copies. Equal sets then give the
    // same text, whatever order they were built in.
    std::vector<BadgeId> unsent = s.unsent;
    normalise_set(unsent);
    std::vector<DayNumber> days = s.scan_days;
    normalise_set(days);
    // Empty optionals become null. The server status is copied before its token is cleared, so the
    // Store in memory keeps the token while the text holds null in both places. A member added
    // here also needs a branch in read_store_member, or it is ignored on reading.
    const Json out = {{"opted_in", s.opted_in},
                      {"token", nullptr},  // the token lives in the credential store
                      {"badges", badge_times_json(s.badges)},
                      {"server_seen", badge_times_json(s.server_seen)},
                      {"unsent", unsent},
                      {"share_urls", std::move(share)},
                      {"last_checkin_day", optional_json(s.last_checkin_day)},
                      {"scans_day", optional_json(s.scans_day)},
                      {"scans_today", s.scans_today},
                      {"pending_scan", optional_json(s.pending_scan)},
                      {"server", s.server ? [&] { ServerStatus kept = *s.server; kept.token.reset(); return Json(kept); }() : Json()},
                      {"scan_days", days}};
    return core::dump_compact(out);
}

void add_scan_day(Store& store, DayNumber day)
{
    auto& days = store.scan_days;
    if (std::find(days.begin(), days.end(), day) == days.end())
        days.push_back(day);
    // Keeps a window of 400 days ending at `day`: for day 20,000 everything up to 19,600 goes and
    // 19,601 stays. The window follows the day passed in and not the newest one stored, so later
    // days already in the list are kept.
    std::erase_if(days, [day](DayNumber d) { return d <= day - 400; });
    normalise_set(days);
}

AchievementsSummary build_achievements_summary(const Store& store, DayNumber today)
{
    AchievementsSummary out;
    out.opted_in = store.opted_in;
    out.share_urls = store.share_urls;
    for (const auto& [badge, time] : store.badges) {
        out.local.push_back(badge);
        out.earned_at[badge] = time;
    }
    // This runs after the local badges, so for a badge in both maps the time from `server_seen`
    // replaces the local one. A badge found only there gets an entry in `earned_at` but none in
    // `local`.
    for (const auto& [badge, time] : store.server_seen)
        out.earned_at[badge] = time;
    if (store.server) {
        out.server = *store.server;
        // The summary's copy of the status loses its token; the Store passed in is not touched.
        out.server->token.reset();
    }
    const std::set<DayNumber> days(store.scan_days.begin(), store.scan_days.end());
    out.streak.today = days.contains(today);
    // Counts back from today, or from yesterday when today has no scan yet, so a streak survives
    // until a whole day is missed. With today 100 and days 97, 98 and 99 the count is 3; adding
    // 100 makes it 4, and with 98 as the newest day it is 0.
    for (DayNumber day = out.streak.today ? today : today - 1; days.contains(day); --day)
        ++out.streak.current;
    // A pending scan left from an earlier day does not count as waiting, since `scans_day` has to
    // be today as well.
    out.streak.waiting = store.pending_scan.has_value() && store.scans_day == today;
    return out;
}

namespace {

// Far above the largest store the service writes (400 scan days, 256 badges); the file lies in
// a folder anything running as the user can write to, so a FIFO or a huge file may stand there.
constexpr std::uint64_t kMaxStoreFileBytes = 1024 * 1024;

}  // namespace

Store read_store_file(const std::filesystem::path& path, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    // The outer result tells whether the read worked, the inner one whether a file was there. A
    // missing file gives an empty Store with the flag still false, as there is nothing to set
    // aside.
    auto text = core::read_outside_file_if_exists(path, kMaxStoreFileBytes);
    if (text && !*text)
        return {};
    // A failed read and a failed parse end alike, with an empty Store and the flag set. A caller
    // that passes no flag cannot tell either from a missing file, and so cannot know that the next
    // write should use OldStoreFile::Unreadable.
    auto store = text ? parse_store(**text) : std::expected<Store, std::string>(Fail(text.error()));
    if (!store) {
        if (unreadable)
            *unreadable = true;
        return {};
    }
    return std::move(*store);
}

std::expected<void, std::string> write_store_file(const std::filesystem::path& path, const Store& store,
                                                  std::int64_t now_seconds, OldStoreFile old)
{
    if (old == OldStoreFile::Unreadable) {
        // The unreadable file is moved before the write because the write would otherwise replace
        // its content. The suffix is appended to the full name, so "a.json" becomes
        // "a.json.invalid-1700000000" in the same folder.
        auto aside = path;
        aside += ".invalid-" + std::to_string(now_seconds);
        // If the move fails, nothing is written and the old file stays in place.
        if (std::rename(path.c_str(), aside.c_str()) != 0)
            return Fail(platform::os_error_text(errno));
    }
    return core::write_atomic_private(path, store_text(store));
}

}  // namespace brisklane::achievements
