// Thumbnails as data URLs and the descriptions of the compression screen.
#include "media/media_preview.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "media/image_decoders.h"
#include "media/picture_kit.h"
#include "support/temp_dir.h"

namespace brisklane::media {
namespace {

using testing_support::flat_picture;
using testing_support::write_picture;

// The PNG inside a thumbnail's data URL, decoded again.
Raster thumbnail_picture(const std::expected<std::string, std::string>& url)
{
    constexpr std::string_view prefix = "data:image/png;base64,";
    // ASSERT macros return without a value, so they can't be used in a function that returns a
    // Raster. A failure is recorded here and an empty raster returned, which then fails the
    // caller's size checks too. The message shows at most 40 characters of the URL.
    EXPECT_TRUE(url && url->starts_with(prefix)) << (url ? url->substr(0, 40) : url.error());
    if (!url)
        return {};
    const auto png = core::base64_decode(std::string_view(*url).substr(prefix.size()));
    EXPECT_TRUE(png);
    // When the base64 is bad, an error takes the place of the decoded picture, so the code below
    // has one result to check in both cases.
    auto picture = png ? decode_image(*png, ImageFormat::Png) : std::unexpected(std::string("no PNG"));
    EXPECT_TRUE(picture);
    return picture ? std::move(*picture) : Raster{};
}

// The longer side becomes 512 and the other follows: 3000 * 512 / 4000 = 384. A picture that
// already fits, like the one of 300 by 200, is not enlarged.
TEST(MakeThumbnail, FitsTheLongerSideInto512Pixels)
{
    testing_support::TempDir dir;
    write_picture(flat_picture(4000, 3000, 120), dir.path() / "big.jpg");
    write_picture(testing_support::photo_like_picture(300, 200, 4), dir.path() / "small.png");
    const Raster big = thumbnail_picture(make_thumbnail(dir.path() / "big.jpg"));
    EXPECT_EQ(big.width, 512U);
    EXPECT_EQ(big.height, 384U);
    const Raster small = thumbnail_picture(make_thumbnail(dir.path() / "small.png"));
    EXPECT_EQ(small.width, 300U);
    EXPECT_EQ(small.height, 200U);
    // Scaled exactly, the height would be 4 * 512 / 5000, about 0.4. It must stay at least 1, or
    // the picture would have no rows.
    const Raster strip = fit_within(flat_picture(5000, 4, 9), 512);
    EXPECT_EQ(strip.width, 512U);
    EXPECT_EQ(strip.height, 1U);
}

TEST(MakeThumbnail, RefusesWithItsOwnTexts)
{
    testing_support::TempDir dir;
    write_picture(flat_picture(64, 64, 10), dir.path() / "real.jpg");
    // The target is a valid JPEG, so the refusal below is due to the link itself and not to the
    // content.
    std::filesystem::create_symlink(dir.path() / "real.jpg", dir.path() / "link.jpg");
    std::ofstream(dir.path() / "notes.txt") << "text";
    std::ofstream(dir.path() / "broken.jpg") << "not a picture";

    EXPECT_EQ(make_thumbnail(dir.path() / "notes.txt").error(), "not a previewable image");
    EXPECT_EQ(make_thumbnail(dir.path() / "missing.jpg").error(), "cannot stat file: No such file or directory (os error 2)");
    EXPECT_EQ(make_thumbnail(dir.path() / "link.jpg").error(), "not a regular file");
    EXPECT_EQ(make_thumbnail(dir.path() / "broken.jpg").error(), "could not decode image");  // no sips here
    // Must run before the next line creates the file: a missing video gives the same text as a
    // missing photo, and only an existing one gets as far as decoding.
    EXPECT_EQ(make_thumbnail(dir.path() / "clip.mp4").error(), "cannot stat file: No such file or directory (os error 2)");
    std::ofstream(dir.path() / "clip.mp4") << "not a video";
    EXPECT_EQ(make_thumbnail(dir.path() / "clip.mp4").error(), "could not decode video frame");
}

TEST(MakeThumbnail, SizeCapIsSixtyFourMebibytesInclusive)
{
    testing_support::TempDir dir;
    // Bytes after a PNG's end chunk are never read, so zeros make the file as long as needed.
    for (const auto& [name, size] : {std::pair{"at_cap.png", thumbnail_max_image_bytes}, {"over_cap.png", thumbnail_max_image_bytes + 1}}) {
        write_picture(flat_picture(32, 32, 50), dir.path() / name);
        // Both files start as the same valid picture and differ by one byte in length, so only the
        // cap can explain a different result.
        std::filesystem::resize_file(dir.path() / name, size);
    }
    EXPECT_TRUE(make_thumbnail(dir.path() / "at_cap.png"));
    EXPECT_EQ(make_thumbnail(dir.path() / "over_cap.png").error(), "image too large to preview");
}

// The folder yields a.mov before b.jpg although b.jpg was created first, leaves out notes.txt and
// does not descend into inner. Given by its own path, notes.txt is listed as unsupported. The
// empty string and the missing path add no entry and no error.
TEST(DescribeMediaFiles, FolderGivesItsMediaFilesSortedAndAGivenFileAlwaysCounts)
{
    testing_support::TempDir dir;
    std::ofstream(dir.path() / "b.jpg") << "jpeg bytes";
    std::ofstream(dir.path() / "a.mov") << "movie";
    std::ofstream(dir.path() / "notes.txt") << "text";
    std::filesystem::create_directory(dir.path() / "inner");
    std::ofstream(dir.path() / "inner" / "c.jpg") << "deeper";
    const auto infos = describe_media_files({dir.path().string(), (dir.path() / "notes.txt").string(), "", "/no/such/file"});
    // Comparing the dumped text also fixes the order of the keys. The sizes are the lengths of the
    // strings written above, such as 5 for "movie".
    EXPECT_EQ(nlohmann::ordered_json(infos).dump(),
              nlohmann::ordered_json::array({
                  {{"path", (dir.path() / "a.mov").string()}, {"name", "a.mov"}, {"kind", "video"}, {"size", 5}},
                  {{"path", (dir.path() / "b.jpg").string()}, {"name", "b.jpg"}, {"kind", "image"}, {"size", 10}},
                  {{"path", (dir.path() / "notes.txt").string()}, {"name", "notes.txt"}, {"kind", "unsupported"}, {"size", 4}},
              }).dump());
}

}  // namespace
}  // namespace brisklane::media
