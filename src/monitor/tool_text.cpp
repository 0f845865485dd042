/*
 * Cuts the output of command-line tools into fields and reads numbers out of it. A reader that
 * finds no usable number returns nothing, so callers can tell that from a real 0. Readers that
 * search for a marker or key hand the rest to parse_leading_digits, which ignores what follows the
 * digits, while the field readers want the whole text to be the number. Fields and trimmed text
 * are views into the caller's buffer, which must outlive them.
 */
#include "monitor/tool_text.h"

#include "core/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace brisklane::monitor {
namespace {

// Does not depend on the C locale and is defined for every char value, unlike std::isspace, which
// must not be given a negative char.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view skip_blanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    return text.substr(i);
}

}  // namespace

std::vector<std::string_view> blank_fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        // Trailing blanks leave start at the end of the text; without this test " 12 ab " would
        // yield a third, empty field.
        if (i > start)
            fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

std::string_view trim_blanks(std::string_view text)
{
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && is_blank(text[start]))
        ++start;
    while (end > start && is_blank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

std::optional<std::uint64_t> parse_leading_digits(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n]))
        ++n;
    if (n == 0)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
    // At least one digit is present here, so the failure left is overflow: 18446744073709551616
    // gives nothing instead of wrapping.
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_unsigned_field(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // With one "+" removed, a digit must come first, which turns away "+", "++5" and "-5".
    if (text.empty() || !is_digit(text.front()))
        return std::nullopt;
    return core::parse_unsigned(text);
}

std::optional<std::uint32_t> parse_u32_field(std::string_view text)
{
    auto value = parse_unsigned_field(text);
    // The range is tested before narrowing, since the cast would turn 4294967296 into 0.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<double> parse_decimal(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return core::parse_number(text);
}

std::optional<std::uint64_t> number_after(std::string_view text, std::string_view marker)
{
    const auto at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    // Just the first marker counts: when no digits follow it, later ones are not tried.
    return parse_leading_digits(skip_blanks(text.substr(at + marker.size())));
}

std::optional<std::uint64_t> ioreg_number(std::string_view text, std::string_view key)
{
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    const std::string quoted = fmt::format("\"{}\"", key);
    // The quotes keep a key from matching the tail of a longer one: "Capacity" does not match
    // inside "MaxCapacity".
    const auto at = text.find(quoted);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = skip_blanks(text.substr(at + quoted.size()));
    if (!rest.empty() && rest.front() == '=')
        rest = skip_blanks(rest.substr(1));
    return parse_leading_digits(rest);
}

int total_compare(double a, double b)
{
    // Maps a double to an integer that sorts the same way. As raw bits -2.0 compares above -1.0;
    // flipping all bits but the sign reverses that. -0.0 becomes -1, just below +0.0 at 0.
    auto key = [](double v) {
        auto bits = std::bit_cast<std::int64_t>(v);
        // Flip the magnitude bits of negatives so the integers order like the numbers.
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    const auto ka = key(a);
    const auto kb = key(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

double round_half_away(double value) { return std::round(value); }

}  // namespace brisklane::monitor
