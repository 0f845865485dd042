/*
 * Checks how base64 text becomes a PNG file in the Downloads folder of a given home. The text
 * passes through a strict decoder and a signature check before a file name is chosen, so refused
 * data leaves the folder empty. Names are then tried in order until a free one is found, and
 * existing files and links are left as they are. Each test works in its own temporary home.
 */
#include "achievements/images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/file_read.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace brisklane::achievements {
namespace {

namespace fs = std::filesystem;
using testing_support::error_of;
using testing_support::TempDir;

// The eight bytes that open every PNG file. The tests add at most some filler, so an accepted text
// shows that nothing beyond the signature is checked.
const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

struct ImageHome {
    TempDir dir;
    // Uses `dir`, so it must stay declared after it. The constructor creates the folder because
    // saving does not.
    fs::path downloads = dir.path() / "Downloads";
    ImageHome() { fs::create_directories(downloads); }
};

struct DataCase {
    const char* name;
    std::string text;
    bool accepted;
};
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }
class ImageData : public testing::TestWithParam<DataCase> {};

TEST_P(ImageData, AcceptsOnlyStrictBase64OfPng)
{
    ImageHome home;
    auto got = save_result_card(home.dir.path(), GetParam().text);
    if (!GetParam().accepted) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "invalid_image");
        // A refusal must come before any file is created, or an empty download would stay behind.
        EXPECT_TRUE(fs::is_empty(home.downloads));
        return;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, home.downloads / "Brisklane-result.png");
}

// The largest text under the limit that still decodes to PNG data: a signature and filler.
std::string png_text_of_length(std::size_t length)
{
    // Four characters carry three bytes: a length of 16 gives 12 bytes, the signature and four
    // fillers, which encode to 16 characters without padding. The length must be at least 12,
    // since a smaller one makes the filler count wrap around.
    const std::size_t bytes = length / 4 * 3;
    return core::base64_encode(kSignature + std::string(bytes - kSignature.size(), 'x')) + std::string(length % 4, '=');
}

// `text` with a line feed after its fourth character. Formatted, not inserted: g++ 12 mistakes
// the insert into a temporary for an unbounded, overlapping copy (a false positive).
std::string with_line_break(const std::string& text) { return fmt::format("{}\n{}", text.substr(0, 4), text.substr(4)); }

// The case past the limit adds one whole group, so the text stays valid base64 and only its length
// is wrong. In the non-canonical case, 11 characters hold 66 bits for the 64 bits of the
// signature. The last character `o` (101000) leaves the two spare bits zero, while `p` (101001)
// sets one and is refused, although both decode to the same bytes.
INSTANTIATE_TEST_SUITE_P(Texts, ImageData, testing::Values(
    DataCase{"signature_alone", core::base64_encode(kSignature), true},
    DataCase{"at_the_size_limit", png_text_of_length(kImageTextLimit), true},
    DataCase{"past_the_size_limit", png_text_of_length(kImageTextLimit) + "AAAA", false},
    DataCase{"jpeg", core::base64_encode("\xFF\xD8\xFF\xE0\x00\x10JFIF"), false},
    DataCase{"short_of_the_signature", core::base64_encode(kSignature.substr(0, 7)), false},
    DataCase{"line_break", with_line_break(core::base64_encode(kSignature)), false},
    DataCase{"missing_padding", "iVBORw0KGgo", false},
    DataCase{"non_canonical_last_char", "iVBORw0KGgp=", false},
    DataCase{"empty", "", false}),
    [](const testing::TestParamInfo<DataCase>& info) { return info.param.name; });

TEST(SaveBadgeImage, ChecksTheBadgeAndTheHome)
{
    ImageHome home;
    const std::string png = core::base64_encode(kSignature);
    // Badges run from 1 to 50, and a number outside gets the same word as bad image data.
    EXPECT_EQ(error_of(save_badge_image(home.dir.path(), 0, png)), "invalid_image");
    EXPECT_EQ(error_of(save_badge_image(home.dir.path(), 51, png)), "invalid_image");
    EXPECT_EQ(error_of(save_badge_image(std::nullopt, 7, png)), "no_downloads");
    auto fifty = save_badge_image(home.dir.path(), 50, png);
    ASSERT_TRUE(fifty) << fifty.error();
    EXPECT_EQ(fifty->filename(), "Brisklane-badge-50.png");

    // A home without a Downloads folder. The answer is the system's own text here, unlike the
    // fixed word for a missing home.
    TempDir bare;
    auto missing = save_badge_image(bare.path(), 7, png);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
    EXPECT_FALSE(fs::exists(bare.path() / "Downloads")) << "the folder is not created";
}

TEST(SaveBadgeImage, NumbersNamesAndNeverReplacesOrFollowsALink)
{
    ImageHome home;
    const std::string png = core::base64_encode(kSignature + "one");
    auto first = save_badge_image(home.dir.path(), 7, png);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->filename(), "Brisklane-badge-7.png");
    EXPECT_EQ(core::read_file(*first).value(), kSignature + "one");
    EXPECT_EQ(save_badge_image(home.dir.path(), 7, png).value().filename(), "Brisklane-badge-7-2.png");
    // The gap is filled again: the search starts from the plain name each time and does not
    // continue from the highest number.
    fs::remove(*first);
    EXPECT_EQ(save_badge_image(home.dir.path(), 7, png).value().filename(), "Brisklane-badge-7.png");

    // A link whose target does not exist takes its name: writing through it would create a
    // file wherever it points.
    const fs::path outside = home.dir.path() / "outside.png";
    // At this point the plain name and number 2 are taken by files and number 3 by the link, so
    // the next image must get number 4.
    fs::create_symlink(outside, home.downloads / "Brisklane-badge-7-3.png");
    EXPECT_EQ(save_badge_image(home.dir.path(), 7, png).value().filename(), "Brisklane-badge-7-4.png");
    EXPECT_FALSE(fs::exists(outside));
}

TEST(WriteNewDownload, FailsWhenEveryNameIsTaken)
{
    ImageHome home;
    const std::string png = core::base64_encode(kSignature);
    std::ofstream(home.downloads / "Brisklane-result.png") << "taken";
    // Together with the plain name this takes all 999 names that are tried. The search has to end
    // there with the error of the last attempt instead of running on.
    for (int n = 2; n <= 999; ++n)
        std::ofstream(home.downloads / ("Brisklane-result-" + std::to_string(n) + ".png")) << "taken";
    auto got = save_result_card(home.dir.path(), png);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("File exists"), std::string::npos) << got.error();
    EXPECT_EQ(core::read_file(home.downloads / "Brisklane-result.png").value(), "taken");
}

}  // namespace
}  // namespace brisklane::achievements
