#pragma once  // src/core/byte_sum.h: byte counts that stop at the largest value instead of wrapping

#include <atomic>
#include <cstdint>
#include <limits>

namespace brisklane::core {

inline constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// a + b, or kMaxBytes when the sum would not fit.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept
{
    return a > kMaxBytes - b ? kMaxBytes : a + b;
}

// a - b, or 0 when b is larger.
[[nodiscard]] constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept
{
    return a > b ? a - b : 0;
}

// a * b, or kMaxBytes when the product would not fit (block counts times block sizes).
[[nodiscard]] constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept
{
    if (a == 0 || b == 0)
        return 0;
    return a > kMaxBytes / b ? kMaxBytes : a * b;
}

// The saturating sum of every element of `values` (any range of unsigned 64-bit counts,
// or of values `size_of` maps to counts).
template <typename Range>
[[nodiscard]] constexpr std::uint64_t saturating_sum(const Range& values) noexcept
{
    std::uint64_t total = 0;
    for (const auto& v : values)
        total = saturating_add(total, static_cast<std::uint64_t>(v));
    return total;
}

template <typename Range, typename SizeOf>
[[nodiscard]] constexpr std::uint64_t saturating_sum(const Range& values, SizeOf size_of)
{
    std::uint64_t total = 0;
    for (const auto& v : values)
        total = saturating_add(total, size_of(v));
    return total;
}

// Adds `amount` to a counter shared by parallel workers; once the counter reaches kMaxBytes it stays there.
inline void saturating_add_to(std::atomic<std::uint64_t>& total, std::uint64_t amount) noexcept
{
    std::uint64_t seen = total.load(std::memory_order_relaxed);
    while (!total.compare_exchange_weak(seen, saturating_add(seen, amount), std::memory_order_relaxed)) {
    }
}

}  // namespace brisklane::core
