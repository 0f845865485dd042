/*
 * Asks the mdls tool for a bundle's last-used date and turns the printed text into Unix seconds.
 * The text is split into words, then into date and time pieces, and each piece is checked against
 * its range before the calendar arithmetic runs. A failure at any stage gives nothing, so a caller
 * can't tell an application never opened from one whose date couldn't be read.
 */
#include "apps/last_used.h"

#include <vector>

#include "core/number_text.h"
#include "core/runner.h"
#include "core/text.h"

namespace brisklane::apps {
namespace {

// Spotlight answers from its index, but a busy indexer can hold the call; one stuck bundle must
// not hold the whole listing.
constexpr std::uint32_t kMdlsTimeoutSecs = 30;

// The results are views into `text`, which must outlive them. Runs of blanks give no empty words.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && core::is_blank(text.substr(at, 1)))
            ++at;
        const std::size_t start = at;
        while (at < text.size() && !core::is_blank(text.substr(at, 1)))
            ++at;
        if (at > start)
            out.push_back(text.substr(start, at - start));
    }
    return out;
}

// A signed decimal with an optional leading sign, within [low, high].
std::optional<std::int64_t> number_in(std::string_view text, std::int64_t low, std::int64_t high)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const auto value = core::parse_signed(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// Days from 1970-01-01 to the civil date, proleptic Gregorian (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days; the adjustment makes the division round down for
    // negative years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    // With March as month 0, the formula gives the days before a month: 0 for March, 31 for April,
    // 61 for May.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the era is 4 and day_of_era 135080; 584388 + 135080 - 719468 is 0.
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_mdls_date(std::string_view text)
{
    // A named string, because `parts` holds views into it.
    const std::string trimmed(core::trim_white_space(text));
    if (trimmed.empty() || trimmed == "(null)")
        return std::nullopt;
    const auto parts = words(trimmed);
    if (parts.size() < 2)
        return std::nullopt;
    const auto date = core::split(parts[0], '-');
    auto time = core::split(parts[1], ':');
    if (date.size() != 3 || time.size() < 2 || time.size() > 3)
        return std::nullopt;
    if (time.size() == 2)
        time.push_back("0");
    const auto year = number_in(date[0], 1, 9999);
    const auto month = number_in(date[1], 1, 12);
    const auto day = number_in(date[2], 1, 31);
    const auto hour = number_in(time[0], 0, 23);
    const auto minute = number_in(time[1], 0, 59);
    const auto second = number_in(time[2], 0, 60);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // 2024-01-15 10:23:45 is day 19737 plus 37425 seconds, which gives 1705314225.
    return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<std::int64_t> bundle_last_used(const std::filesystem::path& bundle)
{
    core::Command command;
    command.program = "mdls";
    command.args = {"-name", "kMDItemLastUsedDate", "-raw", bundle.string()};
    const auto output = core::run_capture_ok(command, kMdlsTimeoutSecs);
    if (!output)
        return std::nullopt;
    return parse_mdls_date(*output);
}

}  // namespace brisklane::apps
