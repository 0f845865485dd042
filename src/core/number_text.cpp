/*
 * Turns numbers into text and back through fmt and std::from_chars, neither of which consults the
 * process locale as used here.
 */
#include "core/number_text.h"

#include <charconv>
#include <iterator>

#include <fmt/format.h>

namespace brisklane::core {
namespace {

template <typename T>
std::optional<T> parse_whole(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no leading '+', so " 5" and "+5" fail; "5x" stops at
    // the x, short of `end`, and a value too large for T sets an error.
    if (ec != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::string integer_text(std::int64_t value) { return fmt::format("{}", value); }
std::string integer_text(std::uint64_t value) { return fmt::format("{}", value); }

std::string fixed_text(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::string format_size_short(std::uint64_t bytes)
{
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024)
        return integer_text(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // 5242880 bytes is 5120 KB, then "5.0 MB". The second condition stops at the last unit, so
    // 2^60 bytes reads "1024.0 PB".
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return fixed_text(value, 1) + " " + std::string(units[unit]);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) { return parse_whole<std::uint64_t>(text); }
std::optional<std::int64_t> parse_signed(std::string_view text) { return parse_whole<std::int64_t>(text); }
std::optional<double> parse_number(std::string_view text) { return parse_whole<double>(text); }

}  // namespace brisklane::core
