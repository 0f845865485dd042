/*
 * Pins how raw volume statistics and an optional capacity become total, used, free, purgeable and
 * available bytes. A table drives the calculation in volume_space_from with fixed numbers, and one
 * test fixes the JSON text. The last two call volume_free_space on real paths, for consistent
 * figures and for exact error messages.
 */
#include "core/volume_space.h"

#include <ostream>

#include <gtest/gtest.h>

#include "core/byte_sum.h"
#include "core/json.h"
#include "support/temp_dir.h"

namespace brisklane::core {
namespace {

// kStats puts 8192 beside this as its other block size, so scaling by the wrong one would double
// the figures and fail the rows.
constexpr std::uint64_t kBlock = 4096;
// 1000 blocks in all, 100 of them free for users.
constexpr VolumeStats kStats{kBlock, 8192, 1000, 100};

// The capacity is signed and in bytes. Empty, zero, negative or below the free space, it adds
// nothing. Above it, the excess is purgeable: 300 blocks against 100 free gives 200 purgeable, 300
// available and 700 used of 1000. A capacity of 5000 blocks is cut to the volume's 1000, leaving 0
// used.
struct SpaceCase {
    const char* name;
    VolumeStats stats;
    std::optional<std::int64_t> capacity;
    VolumeSpace expected;
};
void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }
class VolumeSpaceFrom : public testing::TestWithParam<SpaceCase> {};

TEST_P(VolumeSpaceFrom, CombinesStatisticsAndImportantCapacity)
{
    const SpaceCase& c = GetParam();
    const VolumeSpace got = volume_space_from(c.stats, c.capacity);
    EXPECT_EQ(Json(got), Json(c.expected));
    EXPECT_LE(got.free_bytes, got.available_bytes);
}

// Figures are {total, used, free, purgeable, available}.
INSTANTIATE_TEST_SUITE_P(Figures, VolumeSpaceFrom, testing::Values(
    SpaceCase{"no_capacity",        kStats, std::nullopt,             {1000 * kBlock, 900 * kBlock, 100 * kBlock, 0, 100 * kBlock}},
    SpaceCase{"zero_capacity",      kStats, 0,                        {1000 * kBlock, 900 * kBlock, 100 * kBlock, 0, 100 * kBlock}},
    SpaceCase{"negative_capacity",  kStats, -5,                       {1000 * kBlock, 900 * kBlock, 100 * kBlock, 0, 100 * kBlock}},
    SpaceCase{"capacity_below_free", kStats, 10 * kBlock,             {1000 * kBlock, 900 * kBlock, 100 * kBlock, 0, 100 * kBlock}},
    SpaceCase{"purgeable_space",    kStats, 300 * kBlock,             {1000 * kBlock, 700 * kBlock, 100 * kBlock, 200 * kBlock, 300 * kBlock}},
    SpaceCase{"capacity_above_size", kStats, 5000 * kBlock,           {1000 * kBlock, 0, 100 * kBlock, 900 * kBlock, 1000 * kBlock}},
    SpaceCase{"fragment_size_zero", {0, 512, 1000, 100}, std::nullopt, {512'000, 460'800, 51'200, 0, 51'200}},
    SpaceCase{"products_saturate",  {kBlock, kBlock, kMaxBytes / 2, kMaxBytes / 2}, std::nullopt,
                                    {kMaxBytes, 0, kMaxBytes, 0, kMaxBytes}}),
    [](const testing::TestParamInfo<SpaceCase>& info) { return info.param.name; });

TEST(VolumeSpace, JsonKeysInDeclaredOrder)
{
    // Compared as dumped text, so a key that is renamed or moved fails even when the figures are
    // right.
    EXPECT_EQ(Json(VolumeSpace{5, 4, 1, 0, 1}).dump(),
              R"({"total_bytes":5,"used_bytes":4,"free_bytes":1,"purgeable_bytes":0,"available_bytes":1})");
}

TEST(VolumeFreeSpace, ExistingPathGivesConsistentFigures)
{
    const testing_support::TempDir dir;
    auto space = volume_free_space(dir.path());
    ASSERT_TRUE(space) << space.error();
    EXPECT_GT(space->total_bytes, 0u);
    // With nothing purgeable, free and available coincide, and used is whatever the total leaves.
    EXPECT_EQ(space->available_bytes, space->free_bytes);
    EXPECT_EQ(space->purgeable_bytes, 0u);
    EXPECT_EQ(space->used_bytes, space->total_bytes - space->available_bytes);
}

TEST(VolumeFreeSpace, FailuresNameThePath)
{
    const testing_support::TempDir dir;
    const auto missing = dir.path() / "absent";
    auto space = volume_free_space(missing);
    ASSERT_FALSE(space);
    EXPECT_EQ(space.error(), "statvfs failed for '" + missing.string() + "': No such file or directory (os error 2)");

    // The explicit length keeps the NUL and the x after it. Built from the literal alone, the
    // string would end at "/tmp" and test an ordinary path.
    const std::string with_nul("/tmp\0x", 6);
    auto nul = volume_free_space(with_nul);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "Path contains an interior NUL byte: " + with_nul);
}

}  // namespace
}  // namespace brisklane::core
