/*
 * Converts between clock readings, Unix time and RFC 3339 text. Writing splits the seconds into a
 * day number and a second of the day with floor division, then turns the day number into a date.
 * Parsing runs the other way: read_fields checks the shape, fields_in_range checks the calendar,
 * days_from_civil counts the days, and the offset is subtracted last. Both calendar functions
 * count years from March and share the same day shift, so a change to one must be matched in the
 * other.
 */
#include "core/time_text.h"

#include <fmt/format.h>

#include <array>

namespace brisklane::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
};

// Rounds towards negative infinity, where plain division rounds towards zero. Second -1 divided by
// 86400 thus gives day -1, the last day of 1969, instead of day 0. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 to the proleptic Gregorian date, in eras of 400 years (146097 days),
// exact for every day an int64 of seconds can reach.
CivilDate civil_from_days(std::int64_t days)
{
    days += 719'468;  // shift the epoch to 0000-03-01, so leap days fall at the end of a year
    const std::int64_t era = floor_div(days, 146'097);
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
    // Takes out the leap days before dividing by 365. For 1970-01-01 the shifted day is 719468, so
    // era is 4 and day_of_era 135080; (135080 - 92 + 3 - 0) / 365 gives 369, and day_of_year comes
    // to 306.
    const std::uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // From March on, month lengths repeat 31, 30, 31, 30, 31, which is 153 days per five months.
    // Day 306 gives 1532 / 153 = 10, January.
    const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
    CivilDate date;
    date.day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    date.month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // January and February close a March-based year but belong to the next calendar year: 369 +
    // 1600 + 1 is 1970.
    date.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

bool is_leap_year(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(std::int64_t year, unsigned month)
{
    static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, as it indexes the table.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// ".123", ".123456", ".123456789" or nothing: the fewest of 0, 3, 6, 9 digits that hold `nanos`.
std::string fraction_text(std::uint32_t nanos)
{
    if (nanos == 0)
        return {};
    // The coarsest unit is tried first, and the fixed width keeps leading zeros: 5'000'000 gives
    // ".005" and 5'000 gives ".000005".
    if (nanos % 1'000'000 == 0)
        return fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0)
        return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

// Reads exactly `count` decimal digits at `at`, advancing it; nothing when one is not a digit.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // The position moves only after every digit has been accepted, so a failed read leaves it
    // where it was.
    at += count;
    return value;
}

// Consumes one character if it is among `allowed`, and otherwise leaves the position alone. That
// lets read_fields probe for optional parts such as the fraction or "Z".
bool read_char(std::string_view text, std::size_t& at, std::string_view allowed)
{
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos)
        return false;
    ++at;
    return true;
}

struct Fields {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;
    std::int64_t offset_seconds = 0;  // local time minus UTC
};

// Checks the shape and the offset's range only; a month of 13 passes here and is refused by
// fields_in_range.
std::optional<Fields> read_fields(std::string_view text)
{
    Fields f;
    std::size_t at = 0;
    auto year = read_digits(text, at, 4);
    if (!year || !read_char(text, at, "-"))
        return std::nullopt;
    auto month = read_digits(text, at, 2);
    if (!month || !read_char(text, at, "-"))
        return std::nullopt;
    auto day = read_digits(text, at, 2);
    if (!day || !read_char(text, at, "Tt"))
        return std::nullopt;
    auto hour = read_digits(text, at, 2);
    if (!hour || !read_char(text, at, ":"))
        return std::nullopt;
    auto minute = read_digits(text, at, 2);
    if (!minute || !read_char(text, at, ":"))
        return std::nullopt;
    auto second = read_digits(text, at, 2);
    if (!second)
        return std::nullopt;
    f = {*year, *month, *day, *hour, *minute, *second, 0, 0};

    if (read_char(text, at, ".")) {
        std::size_t digits = 0;
        // Stopping at nine digits keeps the value within 32 bits. A tenth digit is left unread, so
        // the zone check below refuses the text.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
            f.nanos = f.nanos * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        // Scales the digits up to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
        // times, giving 500'000'000.
        for (; digits < 9; ++digits)
            f.nanos *= 10;
    }

    if (read_char(text, at, "Zz"))
        return at == text.size() ? std::optional(f) : std::nullopt;
    // The sign must be noted before read_char steps past it.
    const bool ahead = at < text.size() && text[at] == '+';
    if (!read_char(text, at, "+-"))
        return std::nullopt;
    auto offset_hours = read_digits(text, at, 2);
    if (!offset_hours || !read_char(text, at, ":"))
        return std::nullopt;
    auto offset_minutes = read_digits(text, at, 2);
    if (!offset_minutes || at != text.size() || *offset_hours > 23 || *offset_minutes > 59)
        return std::nullopt;
    // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds.
    const std::int64_t offset = (*offset_hours * 60 + *offset_minutes) * 60;
    f.offset_seconds = ahead ? offset : -offset;
    return f;
}

bool fields_in_range(const Fields& f)
{
    // The month is tested before days_in_month uses it as an index.
    return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= days_in_month(f.year, f.month) && f.hour <= 23
        && f.minute <= 59 && f.second <= 59;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const auto year_of_era = static_cast<std::uint64_t>(year - era * 400);
    // Days before the month in a March-based year, plus the day. 2024-03-01 gives 0 here; with era
    // 5 and year_of_era 24 the day of the era is 8766, and 730485 + 8766 - 719468 = 19783.
    const std::uint64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::uint64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

UnixTime to_unix_time(std::chrono::system_clock::time_point when)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const std::int64_t seconds = floor_div(since_epoch, kNanosPerSecond);
    // Flooring keeps the fraction non-negative: one nanosecond before 1970 becomes second -1 with
    // 999'999'999 nanoseconds.
    return {seconds, static_cast<std::uint32_t>(since_epoch - seconds * kNanosPerSecond)};
}

UnixTime unix_now()
{
    return to_unix_time(std::chrono::system_clock::now());
}

std::int64_t unix_seconds_now()
{
    return unix_now().seconds;
}

std::int64_t unix_millis_now()
{
    const UnixTime now = unix_now();
    // Both parts come from one clock reading, so they cannot straddle a change of second.
    return now.seconds * 1000 + now.nanos / 1'000'000;
}

std::string rfc3339_utc(UnixTime when)
{
    const std::int64_t days = floor_div(when.seconds, kSecondsPerDay);
    const std::int64_t second_of_day = when.seconds - days * kSecondsPerDay;
    const CivilDate date = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", date.year, date.month, date.day,
                       second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60, fraction_text(when.nanos));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when)
{
    return rfc3339_utc(to_unix_time(when));
}

std::expected<UnixTime, std::string> parse_rfc3339(std::string_view text)
{
    const auto fields = read_fields(text);
    if (!fields || !fields_in_range(*fields))
        return std::unexpected("Invalid RFC 3339 time: " + std::string(text));
    // The fields are first counted as if they were UTC. A time ahead of UTC is then moved back:
    // 12:00 at +02:00 becomes 10:00 UTC.
    const std::int64_t local = days_from_civil(fields->year, fields->month, fields->day) * kSecondsPerDay
        + fields->hour * 3600 + fields->minute * 60 + fields->second;
    return UnixTime{local - fields->offset_seconds, fields->nanos};
}

}  // namespace brisklane::core
