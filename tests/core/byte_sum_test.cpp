/*
 * Checks byte arithmetic that stops at kMaxBytes, or at zero when subtracting, instead of
 * wrapping, for single values, ranges and a shared atomic counter.
 */
#include "core/byte_sum.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

TEST(ByteSum, StopsAtTheLimitInsteadOfWrapping)
{
    EXPECT_EQ(saturating_add(kMaxBytes - 1, 1), kMaxBytes);
    EXPECT_EQ(saturating_add(kMaxBytes - 1, 2), kMaxBytes);
    EXPECT_EQ(saturating_sub(3, 5), 0u);
    // 2^40 times 2^24 is 2^64, which would wrap to 0 in 64 bits.
    EXPECT_EQ(saturating_mul(std::uint64_t{1} << 40, std::uint64_t{1} << 24), kMaxBytes);
    EXPECT_EQ(saturating_mul(0, kMaxBytes), 0u);

    // The two halves reach the limit or fall one short of it; 5 then crosses it and 7 must not
    // move the sum again.
    const std::vector<std::uint64_t> sizes{kMaxBytes / 2, kMaxBytes / 2, 5, 7};
    EXPECT_EQ(saturating_sum(sizes), kMaxBytes);
    EXPECT_EQ(saturating_sum(std::vector<std::uint64_t>{1, 2, 3}), 6u);
    struct Item { std::uint64_t size; };
    const std::vector<Item> items{{kMaxBytes}, {1}};
    EXPECT_EQ(saturating_sum(items, [](const Item& i) { return i.size; }), kMaxBytes);
}

TEST(ByteSum, SharedCounterSaturatesUnderConcurrentAdds)
{
    // Starting 1000 below the limit, 4000 single adds leave 3000 that must have no effect, even
    // when threads race for the last step.
    std::atomic<std::uint64_t> total{kMaxBytes - 1000};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&total] {
            for (int i = 0; i < 1000; ++i)
                saturating_add_to(total, 1);
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(total.load(), kMaxBytes);
}

}  // namespace
}  // namespace brisklane::core
