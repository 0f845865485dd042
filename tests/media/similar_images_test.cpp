// Fingerprints, the pairwise test and the greedy grouping of similar pictures.
#include "media/similar_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "media/picture_kit.h"

namespace brisklane::media {
namespace {

using testing_support::flat_picture;
using testing_support::photo_like_picture;

// A fingerprint with plenty of detail: half of its difference bits are set.
ImageFingerprint detailed_print()
{
    ImageFingerprint print;
    // Exactly the low 32 bits are ones, so flipping up to 32 low bits can only clear ones. The
    // aspect stays at its default, so two copies of this print have equal aspects unless a test
    // sets them.
    print.dhash = 0x0000'0000'FFFF'FFFFULL;
    print.ahash = 0x0F0F'0F0F'0F0F'0F0FULL;
    print.dhash256 = {0x00FF'00FF'00FF'00FFULL, 0, ~0ULL, 0x1234'5678'9ABC'DEF0ULL};
    print.colour.fill(100);
    return print;
}

// A mask of the lowest `count` bits, for counts up to 64: 3 gives ~0 >> 61, which is 7. Zero has
// its own branch because shifting a 64-bit value by 64 is undefined in C++.
std::uint64_t low_bits(unsigned count) { return count == 0 ? 0 : ~0ULL >> (64 - count); }

TEST(ImageFingerprint, ShorterSideOfAtLeast256PixelsIsFingerprinted)
{
    // The long sides of 1000 and 4000 differ in the other direction, so a long side cannot make up
    // for a shorter side of 255.
    EXPECT_TRUE(image_fingerprint(photo_like_picture(256, 1000, 1)));
    EXPECT_FALSE(image_fingerprint(photo_like_picture(255, 4000, 1)));
}

TEST(ImageFingerprint, AspectIsWidthOverHeight)
{
    const auto print = image_fingerprint(photo_like_picture(600, 300, 1));
    ASSERT_TRUE(print);
    EXPECT_FLOAT_EQ(print->aspect, 2.0F);
}

TEST(ImageFingerprint, EveryLayoutAndDepthOfOnePictureGivesOneFingerprint)
{
    const Raster rgb = photo_like_picture(320, 256, 7);
    const auto reference = image_fingerprint(rgb);
    ASSERT_TRUE(reference);
    const auto& bytes = std::get<std::vector<std::uint8_t>>(rgb.samples);
    Raster rgba{rgb.width, rgb.height, 4, std::vector<std::uint8_t>{}, nullptr};
    Raster deep{rgb.width, rgb.height, 3, std::vector<std::uint16_t>{}, nullptr};
    Raster floating{rgb.width, rgb.height, 3, std::vector<float>{}, nullptr};
    // Samples are interleaved, so pixel p starts at p * 3 in the source. The fourth value is a
    // constant opaque alpha.
    for (std::size_t p = 0; p < bytes.size() / 3; ++p)
        for (std::size_t c = 0; c < 4; ++c)
            std::get<0>(rgba.samples).push_back(c < 3 ? bytes[p * 3 + c] : 255);
    for (const auto b : bytes) {
        // 257 spreads 0..255 over the full 16-bit range without rounding: 255 * 257 = 65535. The
        // float copy below maps the same levels to 0..1.
        std::get<1>(deep.samples).push_back(static_cast<std::uint16_t>(b * 257));
        std::get<2>(floating.samples).push_back(static_cast<float>(b) / 255.0F);
    }
    for (const Raster* other : {&rgba, &deep, &floating}) {
        const auto print = image_fingerprint(*other);
        ASSERT_TRUE(print);
        // Threshold 2 is the strictest there is. The test asks for a match and not for equal bits,
        // which leaves room for rounding in the 16-bit and float layouts.
        EXPECT_TRUE(fingerprints_match(*reference, *print, 2)) << "channels " << other->channels;
    }
}

// The fingerprint by its definition: whole planes (grey by the integer weights, then each colour
// channel), each reduced on its own. The fingerprint reads the picture once for all of them and
// must give the very same bits.
ImageFingerprint fingerprint_from_planes(const Raster& picture)
{
    // Only 8-bit pictures may be passed in: std::get throws std::bad_variant_access for the other
    // sample types.
    const auto& bytes = std::get<std::vector<std::uint8_t>>(picture.samples);
    const std::uint32_t w = picture.width, h = picture.height, n = picture.channels;
    // `value_of` receives a pointer to the first sample of a pixel and picks or mixes one value
    // from it. The step of n samples skips alpha when there are four channels.
    const auto plane = [&](auto value_of) {
        std::vector<float> out(std::size_t{w} * h);
        for (std::size_t p = 0; p < out.size(); ++p)
            out[p] = static_cast<float>(value_of(bytes.data() + p * n));
        return out;
    };
    const auto quantise = [](const std::vector<float>& reduced) {
        std::vector<unsigned> q;
        for (const float v : reduced)
            q.push_back(static_cast<unsigned>(std::lround(std::clamp(std::round(v), 0.0F, 255.0F))));
        return q;
    };
    // Each row of `q` holds width + 1 values and yields `width` bits, so 9 x 8 values give 72 / 9
    // * 8 = 64 bits and 17 x 16 give 256. Bit k compares column k % width of row k / width with
    // its right neighbour: for width 8, k = 10 compares q[11] with q[12]. The comparison is
    // strict, so equal neighbours leave the bit clear. The caller's words must start at zero
    // because bits are only ever set.
    const auto difference = [](const std::vector<unsigned>& q, std::uint32_t width, std::uint64_t* words) {
        for (std::uint32_t k = 0; k < q.size() / (width + 1) * width; ++k)
            if (q[k / width * (width + 1) + k % width] > q[k / width * (width + 1) + k % width + 1])
                words[k / 64] |= std::uint64_t{1} << (k % 64);
    };
    // The weights add up to 10000, so white stays at 255. The division truncates, and the largest
    // sum, 2550000, fits easily in 32 bits.
    const auto grey = plane([n](const std::uint8_t* px) {
        return n < 3 ? px[0] : (2126U * px[0] + 7152U * px[1] + 722U * px[2]) / 10000;
    });
    ImageFingerprint print;
    print.aspect = static_cast<float>(w) / static_cast<float>(h);
    const auto a = quantise(resample(grey, w, h, 8, 8));
    // The mean is truncated to a whole level, and a cell equal to it counts as one. A flat picture
    // therefore gets all 64 bits set here, while its difference hashes are zero.
    const unsigned mean = std::accumulate(a.begin(), a.end(), 0U) / 64;
    for (std::size_t i = 0; i < 64; ++i)
        print.ahash |= std::uint64_t{a[i] >= mean} << i;
    difference(quantise(resample(grey, w, h, 9, 8)), 8, &print.dhash);
    difference(quantise(resample(grey, w, h, 17, 16)), 16, print.dhash256.data());
    // Colour is stored as interleaved triples, cell p at p * 3. A picture with fewer than three
    // channels repeats its first channel in all three places.
    for (std::uint32_t c = 0; c < 3; ++c) {
        const auto reduced = quantise(resample(plane([&](const std::uint8_t* px) { return px[n < 3 ? 0 : c]; }), w, h, 8, 8));
        for (std::size_t p = 0; p < 64; ++p)
            print.colour[p * 3 + c] = static_cast<std::uint8_t>(reduced[p]);
    }
    return print;
}

TEST(ImageFingerprint, OnePassGivesTheBitsOfThePlaneByPlaneReductions)
{
    // 257 is no multiple of 8 or 16, and 333 none of 8 or 17, so in most reductions the filter
    // windows start between pixels, where a one-pass sum could most easily drift from the separate
    // ones.
    const Raster rgb = photo_like_picture(333, 257, 11);
    const auto& bytes = std::get<std::vector<std::uint8_t>>(rgb.samples);
    Raster grey{rgb.width, rgb.height, 1, std::vector<std::uint8_t>{}, nullptr};
    Raster rgba{rgb.width, rgb.height, 4, std::vector<std::uint8_t>{}, nullptr};
    for (std::size_t p = 0; p < bytes.size() / 3; ++p) {
        // The grey picture takes the green samples, which gives it real detail without using the
        // weighting under test.
        std::get<0>(grey.samples).push_back(bytes[p * 3 + 1]);
        // Alpha runs through 0..255 with the pixel index. The expected values ignore it, so a
        // fingerprint that mixed alpha in would differ.
        for (std::size_t c = 0; c < 4; ++c)
            std::get<0>(rgba.samples).push_back(c < 3 ? bytes[p * 3 + c] : static_cast<std::uint8_t>(p));
    }
    for (const Raster* picture : std::initializer_list<const Raster*>{&rgb, &grey, &rgba}) {
        const auto print = image_fingerprint(*picture);
        ASSERT_TRUE(print);
        const ImageFingerprint expected = fingerprint_from_planes(*picture);
        EXPECT_EQ(print->ahash, expected.ahash) << "channels " << picture->channels;
        EXPECT_EQ(print->dhash, expected.dhash) << "channels " << picture->channels;
        EXPECT_EQ(print->dhash256, expected.dhash256) << "channels " << picture->channels;
        EXPECT_EQ(print->colour, expected.colour) << "channels " << picture->channels;
    }
}

TEST(Resample, TriangleFilterHalvesARamp)
{
    std::vector<float> ramp(16);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) * 10;
    const auto reduced = resample(ramp, 16, 1, 8, 1);
    ASSERT_EQ(reduced.size(), 8U);
    // Inside, each output is the mean of its two source samples; at the edges the filter is cut
    // off and renormalised.
    EXPECT_NEAR(reduced[0], 12.5F / 1.75F, 1e-4);
    // With o = 3 the filter covers samples 5 to 8, worth 50, 60, 70 and 80, with weights 0.25,
    // 0.75, 0.75 and 0.25. Their sum of 130 over a total weight of 2 gives 65, which is 20 * 3 +
    // 5.
    for (std::size_t o = 1; o < 7; ++o)
        EXPECT_NEAR(reduced[o], 20.0F * static_cast<float>(o) + 5.0F, 1e-4) << o;
    // The last window keeps only samples 13, 14 and 15 with weights 0.25, 0.75 and 0.75: 32.5 +
    // 105 + 112.5 = 250, over a total weight of 1.75.
    EXPECT_NEAR(reduced[7], 250.0F / 1.75F, 1e-4);
}

TEST(FingerprintsMatch, FlatPictureNeverMatchesEvenItsOwnCopy)
{
    const auto print = image_fingerprint(flat_picture(300, 300, 90));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->dhash, 0U);
    // Every distance is zero here and 12 is the loosest threshold, so the rejection can come only
    // from the missing detail in the difference hash.
    EXPECT_FALSE(fingerprints_match(*print, *print, 12));
}

TEST(FingerprintsMatch, AspectWindowIsTwelvePercent)
{
    struct Row {
        float a, b;
        bool matches;
    };
    // The last row is a landscape shape against the same shape turned upright. Their ratio is
    // about 1.78, far outside the window, although the hashes are identical.
    for (const Row row : {Row{1.0F, 1.12F, true}, Row{1.0F, 1.13F, false}, Row{4.0F / 3, 3.0F / 4, false}}) {
        ImageFingerprint a = detailed_print(), b = detailed_print();
        a.aspect = row.a;
        b.aspect = row.b;
        EXPECT_EQ(fingerprints_match(a, b, 5), row.matches) << row.a << " vs " << row.b;
    }
}

// Each distance built at exactly its limit and one past it, at both ends of the threshold range.
struct LimitCase {
    const char* name;
    std::uint32_t t;
    // Bits to flip in each hash, and levels to add to every colour byte. A zero leaves that part
    // identical, so a "past" row fails through one distance alone.
    unsigned dhash_bits, ahash_bits, wide_bits, colour_mean;
    bool matches;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
class MatchLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(MatchLimits, AcceptsAtTheLimitAndRejectsOnePast)
{
    const LimitCase& c = GetParam();
    const ImageFingerprint a = detailed_print();
    ImageFingerprint b = a;
    b.dhash ^= low_bits(c.dhash_bits);  // clears ones only: the detail test still passes
    b.ahash ^= low_bits(c.ahash_bits);
    // Counts above 64 spill into the second word. For 64 or fewer the second mask is low_bits(0),
    // which changes nothing.
    b.dhash256[0] ^= low_bits(std::min(c.wide_bits, 64U));
    b.dhash256[1] ^= low_bits(c.wide_bits - std::min(c.wide_bits, 64U));
    // Every byte moves by the same amount, so the mean colour difference is exactly colour_mean.
    // Starting from 100, the largest step of 23 cannot wrap around.
    for (auto& byte : b.colour)
        byte = static_cast<std::uint8_t>(byte + c.colour_mean);
    EXPECT_EQ(fingerprints_match(a, b, c.t), c.matches);
}

// In these rows the limits are t for dhash, t + 2 for ahash, 4t + 8 for dhash256 and t + 10 for
// colour. For t = 12 that is 12, 14, 56 and 22.
INSTANTIATE_TEST_SUITE_P(Thresholds, MatchLimits, testing::Values(
    LimitCase{"t2_all_at_limit",       2,  2,  4, 16, 12, true},
    LimitCase{"t2_dhash_past",         2,  3,  0,  0,  0, false},
    LimitCase{"t2_ahash_past",         2,  0,  5,  0,  0, false},
    LimitCase{"t2_dhash256_past",      2,  0,  0, 17,  0, false},
    LimitCase{"t2_colour_past",        2,  0,  0,  0, 13, false},
    LimitCase{"t12_all_at_limit",     12, 12, 14, 56, 22, true},
    LimitCase{"t12_dhash_past",       12, 13,  0,  0,  0, false},
    LimitCase{"t12_ahash_past",       12,  0, 15,  0,  0, false},
    LimitCase{"t12_dhash256_past",    12,  0,  0, 57,  0, false},
    LimitCase{"t12_colour_past",      12,  0,  0,  0, 23, false}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(SimilarityThreshold, DefaultsToFiveAndClampsToTwoThroughTwelve)
{
    EXPECT_EQ(similarity_threshold(std::nullopt), 5U);
    EXPECT_EQ(similarity_threshold(0), 2U);
    EXPECT_EQ(similarity_threshold(7), 7U);
    EXPECT_EQ(similarity_threshold(100), 12U);
}

// The path also serves as the name. Since all entries start from one print, the distance between
// two of them is the number of bits in which their masks differ.
SimilarImageEntry entry(const char* path, std::uint64_t size, std::uint64_t flipped_dhash_bits)
{
    SimilarImageEntry e{{path, path, size, std::nullopt}, detailed_print()};
    e.fingerprint.dhash ^= flipped_dhash_bits;
    return e;
}

std::vector<std::string> paths_of(const SimilarGroup& group)
{
    std::vector<std::string> paths{group.original.path};
    for (const auto& file : group.similar)
        paths.push_back(file.path);
    return paths;
}

TEST(GroupSimilarImages, MembersAreComparedWithTheirHeadOnly)
{
    // B is 4 bits from A and from C; A and C are 8 apart, past t = 5.
    auto groups = group_similar_images(
        {entry("C", 100, 0x0FFF), entry("A", 300, 0x0F00), entry("B", 200, 0x0F0F)}, 5);
    // A is the largest and becomes the head. B joins it, C is too far from A, and with B already
    // taken C has no partner left, so it forms no group.
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(paths_of(groups[0]), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(groups[0].wasted_space, 200U);  // the original's size never counts
}

TEST(GroupSimilarImages, EqualSizesKeepInputOrderAndGroupsComeByWaste)
{
    // The two masks differ in 8 bits, past t = 5, which keeps the families apart. The larger one
    // wastes 50 + 50 = 100 and the smaller one 10, so it comes first although a small entry leads
    // the input.
    auto groups = group_similar_images({entry("small-1", 10, 0xFF00'0000), entry("first", 50, 0), entry("small-2", 10, 0xFF00'0000),
                                        entry("second", 50, 0), entry("third", 50, 0)},
                                       5);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(paths_of(groups[0]), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(paths_of(groups[1]), (std::vector<std::string>{"small-1", "small-2"}));
}

TEST(GroupSimilarImages, NothingOrOneEntryGivesNoGroup)
{
    EXPECT_TRUE(group_similar_images({}, 5).empty());
    EXPECT_TRUE(group_similar_images({entry("only", 10, 0)}, 5).empty());
}

TEST(SimilarGroup, JsonKeysInDeclaredOrder)
{
    const SimilarGroup group{{"/p/a.jpg", "a.jpg", 300, 1'700'000'000}, {{"/p/b.jpg", "b.jpg", 200, std::nullopt}}, 200};
    // Comparing the dumped text checks the key order too, which comparing parsed objects could
    // miss. An absent modification time must appear as null, not be left out.
    EXPECT_EQ(nlohmann::ordered_json(group).dump(),
              R"({"original":{"path":"/p/a.jpg","name":"a.jpg","size":300,"modified":1700000000},)"
              R"("similar":[{"path":"/p/b.jpg","name":"b.jpg","size":200,"modified":null}],"wasted_space":200})");
}

}  // namespace
}  // namespace brisklane::media
