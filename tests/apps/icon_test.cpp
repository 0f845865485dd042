/*
 * Checks the path from an icon file to the picture shown for an app: choosing and decoding a
 * member of an icns family, scaling it to a square, and encoding it as PNG in base64. The first
 * tests feed byte strings and small pixel buffers straight to the single steps. The AppIcon tests
 * then write whole bundles to disk and run all the steps through app_icon_png, decoding its answer
 * again to inspect the pixels.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apps/app_icon.h"
#include "apps/icns.h"
#include "apps/icon_image.h"
#include "apps_fixture.h"
#include "core/base64.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::icns_family;
using testing_support::plist_xml;
using testing_support::solid_icns;
using testing_support::write_bundle;
using testing_support::write_text_file;

// Builds an opaque square with four bytes per pixel in the order red, green, blue, alpha.
RgbaImage solid(std::uint32_t side, std::uint8_t red)
{
    RgbaImage image{side, side, {}};
    for (std::uint32_t i = 0; i < side * side; ++i)
        image.pixels.insert(image.pixels.end(), {red, 0, 0, 255});
    return image;
}

std::string png_of(const RgbaImage& image)
{
    auto png = encode_png(image);
    // ASSERT macros return from a void function and cannot be used here, so a failed encoding is
    // recorded and an empty string lets the caller carry on.
    EXPECT_TRUE(png);
    return png.value_or("");
}

TEST(Icns, RunLengthMemberKeepsColourAndMask)
{
    // The only picture is 16 pixels wide, less than the 80 asked for, so it is returned as the
    // largest there is. The fourth byte, 128, comes from the mask.
    const auto picture = best_icns_picture(solid_icns(200, 100, 50, 128), 80);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(picture->pixels.begin(), picture->pixels.begin() + 4),
        (std::vector<std::uint8_t>{200, 100, 50, 128}));
}

TEST(Icns, PicksTheSmallestPictureAtLeastTheWantedSize)
{
    // The length 12 must be given because the payload begins with NUL bytes, which would otherwise
    // end the string at once.
    const std::string family = icns_family({{"icp5", png_of(solid(32, 1))}, {"ic07", png_of(solid(128, 2))},
        {"ic08", png_of(solid(256, 3))}, {"ic09", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)}});  // a JPEG 2000 payload is passed over
    // For 80, the 32-pixel picture is too small and 128 is the nearest above it, ahead of 256.
    const auto for_80 = best_icns_picture(family, 80);
    ASSERT_TRUE(for_80);
    EXPECT_EQ(for_80->width, 128u);
    const auto for_512 = best_icns_picture(family, 512);
    ASSERT_TRUE(for_512);
    EXPECT_EQ(for_512->width, 256u) << "none is large enough: the largest";
}

TEST(Icns, LyingLengthsAndTruncatedRunsGiveNothing)
{
    const std::string good = solid_icns(1, 2, 3, 255);
    // In turn: a bare signature with no length, a family cut off after 24 bytes, lengths far
    // beyond the 17 bytes present with a run marker that has no byte to repeat, and a signature in
    // capitals. The traced size tells which one failed.
    for (const std::string& bad : {std::string("icns"), good.substr(0, 24),
             std::string("icns\xff\xff\xff\xff" "is32\xff\xff\xff\xff\x81", 17), std::string("ICNS") + good.substr(4)}) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(best_icns_picture(bad, 80));
    }
}

TEST(IconImage, ScalingAveragesCoverageAndIgnoresTransparentColour)
{
    RgbaImage image{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}};  // an opaque red and a transparent green pixel
    const RgbaImage one = scale_to_square(image, 1);
    // Alpha averages to 127.5 and rounds to 128. Colour is weighted by alpha, so the transparent
    // green adds nothing and red stays at 255; a plain average would give a muddy half red, half
    // green.
    EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
    const RgbaImage up = scale_to_square(solid(16, 9), 80);
    EXPECT_EQ(up.width, 80u);
    // This is the red byte of the bottom right pixel, so enlarging must not fade the colour
    // towards the edge.
    EXPECT_EQ(up.pixels[(79 * 80 + 79) * 4], 9);
}

class AppIcon : public testing::Test, protected AppsFixture {};

TEST_F(AppIcon, RendersTheBundleIconAsAnEightyPixelPng)
{
    const fs::path bundle = write_bundle(roots.applications / "Painted.app", plist_xml({{"CFBundleIconFile", "Paint"}}));
    write_text_file(bundle / "Contents/Resources/Paint.icns", solid_icns(0, 0, 255, 255));
    fs::create_directory_symlink(bundle, home.path() / "Shortcut.app");

    // The link must give the same picture as the bundle it points to.
    for (const fs::path& path : {bundle, home.path() / "Shortcut.app"}) {
        SCOPED_TRACE(path);
        const auto base64 = app_icon_png(path);
        ASSERT_TRUE(base64);
        const auto png = core::base64_decode(*base64);
        ASSERT_TRUE(png);
        const auto picture = decode_png(*png);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 80u);
        EXPECT_EQ(picture->height, 80u);
        EXPECT_EQ(std::vector<std::uint8_t>(picture->pixels.begin(), picture->pixels.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));
    }
}

TEST_F(AppIcon, NothingForTransparentIconsMissingIconsAndNonBundles)
{
    const fs::path clear = write_bundle(roots.applications / "Clear.app", plist_xml({}));
    write_text_file(clear / "Contents/Resources/AppIcon.icns", solid_icns(9, 9, 9, 0));
    EXPECT_FALSE(app_icon_png(clear)) << "a fully transparent rendering";
    EXPECT_FALSE(app_icon_png(write_bundle(roots.applications / "Bare.app", plist_xml({}))));
    const fs::path no_plist = write_bundle(roots.applications / "NoPlist.app", std::nullopt);
    // The icon is opaque and has the default name, so the absent property list is the only reason
    // left for getting nothing.
    write_text_file(no_plist / "Contents/Resources/AppIcon.icns", solid_icns(9, 9, 9, 255));
    EXPECT_FALSE(app_icon_png(no_plist)) << "a bundle must carry its Info.plist";
    EXPECT_FALSE(app_icon_png(roots.applications / "Gone.app"));
}

}  // namespace
}  // namespace brisklane::apps
