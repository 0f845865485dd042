#pragma once  // src/monitor/tool_text.h: small readers shared by the parsers of system tool output

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::monitor {

inline constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Fields separated by runs of white space (ASCII blanks, tabs and the other ASCII spaces; tool
// output here is ASCII).
[[nodiscard]] std::vector<std::string_view> blank_fields(std::string_view text);

// `text` without white space at both ends.
[[nodiscard]] std::string_view trim_blanks(std::string_view text);

// The longest run of ASCII digits `text` starts with, in decimal; nothing when it does not
// start with a digit or the number exceeds the u64 range.
[[nodiscard]] std::optional<std::uint64_t> parse_leading_digits(std::string_view text);

// An optional "+" and one or more ASCII digits, the whole text, within u64; nothing otherwise.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned_field(std::string_view text);
// The same within u32.
[[nodiscard]] std::optional<std::uint32_t> parse_u32_field(std::string_view text);

// A decimal floating-point number, the whole text (an optional sign, digits, a point, an
// exponent); nothing otherwise. Independent of the process locale.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

// The digits after the first `marker` in `text`, white space after the marker skipped.
[[nodiscard]] std::optional<std::uint64_t> number_after(std::string_view text, std::string_view marker);

// The number after the first `"key"` in `text`: white space, one optional "=", white space,
// then digits as number_after reads them.
[[nodiscard]] std::optional<std::uint64_t> ioreg_number(std::string_view text, std::string_view key);

// a + b, at most the u64 maximum.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > u64_max - b ? u64_max : a + b;
}

// A total order over doubles in the IEEE sense (-NaN < -inf < … < -0 < +0 < … < +inf < +NaN),
// so sorting never meets an incomparable pair. Negative when a sorts first.
[[nodiscard]] int total_compare(double a, double b);

// Half away from zero, as the user-facing figures round.
[[nodiscard]] double round_half_away(double value);

}  // namespace brisklane::monitor
