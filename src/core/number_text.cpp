#include "core/number_text.h"

#include <charconv>

#include <fmt/format.h>

namespace brisklane::core {
namespace {

template <typename T>
std::optional<T> parse_whole(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::string integer_text(std::int64_t value) { return fmt::format("{}", value); }
std::string integer_text(std::uint64_t value) { return fmt::format("{}", value); }

std::string fixed_text(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::optional<std::uint64_t> parse_unsigned(std::string_view text) { return parse_whole<std::uint64_t>(text); }
std::optional<std::int64_t> parse_signed(std::string_view text) { return parse_whole<std::int64_t>(text); }
std::optional<double> parse_number(std::string_view text) { return parse_whole<double>(text); }

}  // namespace brisklane::core
