#pragma once  // src/core/time_text.h: Unix time and its RFC 3339 text

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brisklane::core {

// An instant as whole seconds since 1970-01-01T00:00:00Z plus a fraction of a second.
// Invariant: 0 <= nanos < 1'000'000'000 (an instant before 1970 has negative seconds and
// still a non-negative fraction).
struct UnixTime {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;

    auto operator<=>(const UnixTime&) const = default;
};

// The current wall-clock time. Does not block.
[[nodiscard]] UnixTime unix_now();
[[nodiscard]] std::int64_t unix_seconds_now();  // whole seconds, rounded towards the past
[[nodiscard]] std::int64_t unix_millis_now();   // whole milliseconds, rounded towards the past

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (negative before).
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

[[nodiscard]] UnixTime to_unix_time(std::chrono::system_clock::time_point when);

// UTC text with the offset written "+00:00" (never "Z"): "2024-03-01T12:00:05+00:00".
// The fraction appears only when it is not zero and then with 3, 6 or 9 digits, the fewest
// that hold it exactly: ".123", ".123456", ".000000001". Years outside 0000..9999 are written
// with more digits or a leading '-'; nothing fails.
[[nodiscard]] std::string rfc3339_utc(UnixTime when);
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" as RFC 3339 allows it: 'T' and 'Z'
// in either letter case, a fraction of 1 to 9 digits, any offset within a day. The calendar
// is checked (2023-02-29 is refused); a leap second (":60") is refused because Unix time has
// none. Anything else, including surrounding blanks, fails with
// "Invalid RFC 3339 time: <text>".
[[nodiscard]] std::expected<UnixTime, std::string> parse_rfc3339(std::string_view text);

}  // namespace brisklane::core
