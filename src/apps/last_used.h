#pragma once  // src/apps/last_used.h: when an application was last opened, as Spotlight recorded it

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brisklane::apps {

// Seconds since 1970-01-01 UTC of the date `mdls -raw` printed ("2024-01-15 10:23:45 +0000"):
// the first word is the date (year-month-day), the second the time (hour:minute, with an
// optional :second); further words are ignored. Nothing for empty text, "(null)", fewer than
// two words, a piece that is not a signed decimal, or a value out of range (year 1..9999,
// month 1..12, day 1..31, hour 0..23, minute 0..59, second 0..60). A day past the month's
// end runs on into the next month, as the calendar arithmetic gives it.
[[nodiscard]] std::optional<std::int64_t> parse_mdls_date(std::string_view text);

// The last-used date of `bundle` from `mdls -name kMDItemLastUsedDate -raw <bundle>`, through
// the tool table with a time limit; nothing when the tool is missing, fails or runs too long.
// Blocking.
[[nodiscard]] std::optional<std::int64_t> bundle_last_used(const std::filesystem::path& bundle);

}  // namespace brisklane::apps
