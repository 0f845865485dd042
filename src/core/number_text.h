#pragma once  // src/core/number_text.h: number text that never depends on the process locale

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::core {

// "1234567" for integers: no group separators, whatever LC_NUMERIC says.
[[nodiscard]] std::string integer_text(std::int64_t value);
[[nodiscard]] std::string integer_text(std::uint64_t value);

// `value` with exactly `decimals` digits after a '.' (rounded half to even, as printf does).
[[nodiscard]] std::string fixed_text(double value, int decimals);

// A byte count for people: "0 B" and "1023 B" below 1024, then one decimal in KB, MB, GB, TB or
// PB (powers of 1024), PB for everything larger: 1536 gives "1.5 KB".
[[nodiscard]] std::string format_size_short(std::uint64_t bytes);

// The whole of `text` as a decimal integer or a decimal number; nothing when any character is left over.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text);
[[nodiscard]] std::optional<std::int64_t> parse_signed(std::string_view text);
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

}  // namespace brisklane::core
