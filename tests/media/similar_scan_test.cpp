// The similar-media scans over a generated folder, and the system converter through a fake sips.
#include "media/similar_scan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "core/wire_path.h"
#include "media/media_preview.h"
#include "media/picture_kit.h"
#include "media/system_converter.h"
#include "safety/duplicate_registry.h"
#include "storage/scan_registry.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::media {
namespace {

using testing_support::photo_like_picture;
using testing_support::write_picture;

// One row of the candidate test. Path and size are passed in directly, so no file has to exist for
// it.
struct CandidateCase {
    const char* name;
    const char* path;
    std::uint64_t size;
    bool candidate;
};
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }
class ImageCandidates : public testing::TestWithParam<CandidateCase> {};

TEST_P(ImageCandidates, ByExtensionAndSize)
{
    EXPECT_EQ(is_image_candidate(GetParam().path, GetParam().size), GetParam().candidate);
}

// The size floor is inclusive: 100 * 1024 = 102400 passes and one byte less does not. A name that
// is only ".jpg" counts as a hidden file without an extension, so its size does not help.
INSTANTIATE_TEST_SUITE_P(Files, ImageCandidates, testing::Values(
    CandidateCase{"just_under_100_kib", "/p/a.jpg",      102399, false},
    CandidateCase{"exactly_100_kib",    "/p/a.jpg",      102400, true},
    CandidateCase{"upper_case",         "/p/PHOTO.JPG",  200000, true},
    CandidateCase{"heic_counts",        "/p/IMG_1.HEIC", 200000, true},
    CandidateCase{"dot_name_only",      "/p/.jpg",       200000, false},
    CandidateCase{"not_a_picture",      "/p/notes.txt",  200000, false}),
    [](const testing::TestParamInfo<CandidateCase>& info) { return info.param.name; });

TEST(VideoCandidates, AtLeastOneMebibyte)
{
    // 900 * 1024 is 921600 bytes, below the floor of 1048576. In the last check the size is ample,
    // but only the final extension counts, and that is ".part".
    EXPECT_FALSE(is_video_candidate("/p/clip.mp4", 900 * 1024));
    EXPECT_TRUE(is_video_candidate("/p/clip.mp4", 1048576));
    EXPECT_FALSE(is_video_candidate("/p/clip.mp4.part", 1048576 * 4));
}

TEST(SipsReport, ValuesAndConversionTargets)
{
    // The report opens with the file's path, and one value carries a plus sign; neither may upset
    // the parser. A value that is not a number gives no result instead of zero.
    const std::string report = "/p/IMG.HEIC\n  pixelWidth: +4000\n  pixelHeight: 3000\n";
    EXPECT_EQ(parse_sips_value(report, "pixelWidth"), 4000U);
    EXPECT_EQ(parse_sips_value(report, "pixelHeight"), 3000U);
    EXPECT_FALSE(parse_sips_value("  pixelWidth: wide\n", "pixelWidth"));
    // The target is for the longer side: 4000 x 3000 becomes 512 x 384, which keeps the shorter
    // side above the 256 pixels a fingerprint needs.
    EXPECT_EQ(conversion_target(4000, 3000), 512U);
    // At 512 the shorter side would shrink to about 31 pixels, so this narrow picture keeps its
    // full length. With a shorter side of 255 no target can help, hence the empty result below.
    EXPECT_EQ(conversion_target(300, 5000), 5000U);  // never enlarged
    EXPECT_FALSE(conversion_target(255, 4000));
    // The "./" prefix keeps a tool from reading the name as an option. A path that starts with a
    // slash needs no change.
    EXPECT_EQ(path_argument("-a.heic"), "./-a.heic");
    EXPECT_EQ(path_argument("/p/-a.heic"), "/p/-a.heic");
}

// A fake sips that reports 800 x 600 and "converts" by copying a prepared PNG to its --out.
class FakeSips : public testing::Test {
protected:
    void SetUp() override
    {
        // 512 x 384 is what 800 x 600 becomes when its longer side is reduced to 512, so the
        // prepared picture agrees with the size the script reports.
        write_picture(photo_like_picture(512, 384, 21), prepared_);
        // The script answers a call starting with -g with the size. For any other call the loop
        // leaves the last argument in `last`, and the prepared picture is copied there, so the
        // output path must be the final argument.
        tools_.install_script("sips", "if [ \"$1\" = -g ]; then printf '  pixelWidth: 800\\n  pixelHeight: 600\\n'; exit 0; fi\n"
                                      "for a; do last=$a; done\ncp '" + prepared_.string() + "' \"$last\"\n");
    }
    // A load makes two calls: the size query, then the conversion. Any other count returns an
    // empty list, so the caller's size check fails before an index goes out of range.
    std::vector<std::string> conversion_args() const
    {
        const auto calls = tools_.calls("sips");
        return calls.size() == 2 ? calls[1].argv : std::vector<std::string>{};
    }

    // Members are initialised in declaration order, and prepared_ is built from dir_, so dir_ has
    // to come first.
    testing_support::TempDir dir_;
    std::filesystem::path prepared_ = dir_.path() / "prepared.png";
    testing_support::FakeTools tools_;
};

TEST_F(FakeSips, HeicGoesToTheConverterFirstAndItsFolderIsRemoved)
{
    const auto heic = dir_.path() / "IMG_0001.HEIC";
    // These bytes are no picture at all, so a fingerprint can only come from the converted PNG.
    // The temporary stream closes at the end of the statement, which puts the data on disk before
    // the load.
    std::ofstream(heic) << std::string(200000, 'h');
    const auto entry = load_image_for_fingerprint(heic);
    ASSERT_TRUE(entry);
    // The entry must carry the size of the HEIC file itself, not that of the converted picture.
    EXPECT_EQ(entry->file.size, 200000U);
    const auto args = conversion_args();
    ASSERT_EQ(args.size(), 8U);
    EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 6)),
              (std::vector<std::string>{"-s", "format", "png", "-Z", "512", heic.string()}));
    // The last argument is the output file. Its parent folder was made for this conversion and
    // must be gone once the load returns.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(args[7]).parent_path())) << args[7];
}

TEST_F(FakeSips, PictureOverTheDecodeLimitIsConvertedInstead)
{
    // 12000 x 12000 RGBA in the header, which the built-in decoder refuses before decoding.
    const auto huge = dir_.path() / "huge.png";
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end: 8 bytes of signature, 8 of chunk length and type, 13 of header fields. 0x2ee0 is 12000,
    // and decoding would take 576 million bytes.
    std::ofstream(huge, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x2e\xe0\0\0\x2e\xe0\x08\x06\0\0\0", 29);
    EXPECT_TRUE(load_image_for_fingerprint(huge));
    EXPECT_EQ(tools_.calls("sips").size(), 2U);
}

TEST_F(FakeSips, PathStartingWithADashReachesTheToolAsARelativePath)
{
    // The working directory belongs to the whole process. It is restored before the first ASSERT,
    // which would otherwise leave the test early and strand later tests in a removed folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::ofstream("-a.heic") << std::string(1000, 'h');
    const auto converted = convert_with_system("-a.heic");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(tools_.calls("sips")[0].argv.back(), "./-a.heic");
}

// A folder with one family (an original, a rough JPEG re-save, a half-size copy) and an
// unrelated picture, as BMP and JPEG files above 100 KiB.
class SimilarScan : public testing::Test {
protected:
    void SetUp() override
    {
        const auto original = photo_like_picture(800, 600, 31);
        write_picture(original, root_ / "original.bmp");
        write_picture(original, root_ / "copy.jpg", {"-q:v", "2"});
        // The padding lifts the JPEG over the 102400-byte floor yet keeps it smaller than
        // half.bmp, and the expected order of the group depends on that.
        testing_support::pad_jpeg(root_ / "copy.jpg", 150000);
        write_picture(testing_support::half_size(original), root_ / "half.bmp");
        write_picture(photo_like_picture(800, 600, 32), root_ / "other.bmp");
        // The same picture again, in a folder the scan must skip. If the scan entered it, the file
        // would join the family and raise the totals.
        std::filesystem::create_directories(root_ / "node_modules");
        write_picture(original, root_ / "node_modules" / "inside.bmp");
    }
    SimilarScanRequest request(std::optional<std::string> scan_id = std::nullopt)
    {
        SimilarScanRequest r{{root_.string()}, std::nullopt, std::move(scan_id), {}};
        // The lock keeps events_ intact if reports arrive from more than one thread.
        r.on_progress = [this](const SimilarProgress& p) {
            const std::lock_guard lock(mutex_);
            events_.push_back(p);
        };
        return r;
    }
    testing_support::TempDir dir_;
    std::filesystem::path root_ = dir_.path();
    std::mutex mutex_;
    std::vector<SimilarProgress> events_;
};

TEST_F(SimilarScan, FindsTheFamilyRecordsItAndReportsEachPhase)
{
    const auto groups = scan_similar_images(request());
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 1U);
    const SimilarGroup& group = (*groups)[0];
    EXPECT_EQ(group.original.name, "original.bmp");  // the largest file
    ASSERT_EQ(group.similar.size(), 2U);
    EXPECT_EQ(group.similar[0].name, "half.bmp");
    EXPECT_EQ(group.similar[1].name, "copy.jpg");
    EXPECT_EQ(group.wasted_space, group.similar[0].size + group.similar[1].size);

    const std::vector<std::string> both{group.original.path, group.similar[0].path, group.similar[1].path};
    EXPECT_TRUE(safety::would_remove_last_copy(both)) << "the group was not recorded";

    // The four are the crawl, the start of hashing, the full count and the end. The check must
    // stop the test here because the lines below index from both ends.
    ASSERT_GE(events_.size(), 4U);
    EXPECT_EQ(events_.front().phase, "crawling");
    EXPECT_EQ(events_.front().label, "Finding images…");
    EXPECT_EQ(events_[1].phase, "hashing");
    EXPECT_EQ(events_[1].done, 0U);
    EXPECT_EQ(events_[1].total, 4U);  // nothing inside node_modules
    EXPECT_EQ(events_[events_.size() - 2].done, 4U);
    EXPECT_EQ(events_.back().phase, "done");
    EXPECT_EQ(events_.back().label, "Done");
    for (const auto& e : events_)
        EXPECT_EQ(e.kind, "images");

    // A video scan afterwards replaces the picture groups with its own (none here).
    const auto videos = scan_similar_videos(request());
    ASSERT_TRUE(videos) << videos.error();
    EXPECT_TRUE(videos->empty());
    // The same three paths are asked about again: the answer turns false because the empty video
    // result has taken the place of the recorded group.
    EXPECT_FALSE(safety::would_remove_last_copy(both));
}

// Pictures whose names are not UTF-8 are grouped like any other, listed in their wire form, and
// previewed and described by their exact bytes.
TEST_F(SimilarScan, ListsAndPreviewsPicturesWhoseNamesAreNotUtf8)
{
    // A lone 0xE9 before a dot and the byte 0xFF are both invalid in UTF-8. Renaming leaves the
    // sizes alone, so the order within the group stays half, then copy.
    const auto half = root_ / "half\xE9.bmp";
    const auto copy = root_ / "copy\xFF.jpg";
    std::filesystem::rename(root_ / "half.bmp", half);
    std::filesystem::rename(root_ / "copy.jpg", copy);
    const auto groups = scan_similar_images(request());
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 1U);
    const nlohmann::ordered_json reply = (*groups)[0];
    ASSERT_EQ(reply["similar"].size(), 2U);
    EXPECT_EQ(reply["similar"][0]["path"], core::wire_path(half.string()));
    EXPECT_EQ(reply["similar"][0]["name"], core::wire_path("half\xE9.bmp"));
    EXPECT_EQ(reply["similar"][1]["path"], core::wire_path(copy.string()));
    // The registry is asked with the exact bytes of the names, not with the wire form that the
    // reply shows.
    EXPECT_TRUE(safety::would_remove_last_copy(std::vector<std::string>{(*groups)[0].original.path, half.string(), copy.string()}));

    const auto thumbnail = make_thumbnail(half);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    EXPECT_TRUE(thumbnail->starts_with("data:image/png;base64,"));
    const nlohmann::ordered_json described = describe_media_files({root_.string()});
    // The row is looked up by its wire path, so the test does not depend on the order in which the
    // files are described.
    const auto row = std::ranges::find(described, nlohmann::ordered_json(core::wire_path(half.string())),
                                       [](const nlohmann::ordered_json& info) { return info["path"]; });
    ASSERT_NE(row, described.end());
    EXPECT_EQ((*row)["kind"], "image");
    EXPECT_EQ((*row)["size"], std::filesystem::file_size(half));
}

// What a similar copy wastes is what removing it frees: a copy that keeps another name outside
// the scanned folder frees nothing.
TEST_F(SimilarScan, ASimilarCopyWithAnotherNameWastesNothing)
{
    const testing_support::TempDir elsewhere;
    // The second name lies outside the scanned folder, so removing half.bmp there leaves its data
    // on disk. A hard link needs both folders on one file system.
    std::filesystem::create_hard_link(root_ / "half.bmp", elsewhere.path() / "half.bmp");
    const auto groups = scan_similar_images(request());
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 1U);
    const SimilarGroup& group = (*groups)[0];
    ASSERT_EQ(group.similar.size(), 2U);
    const auto copy = std::ranges::find(group.similar, std::string("copy.jpg"), &SimilarImageFile::name);
    ASSERT_NE(copy, group.similar.end());
    // half.bmp is still listed as similar, but only the size of copy.jpg counts towards the waste.
    EXPECT_EQ(group.wasted_space, copy->size);
}

TEST_F(SimilarScan, CancelledScanAnswersNothingAndKeepsTheRecordedGroups)
{
    const auto first = scan_similar_images(request());
    ASSERT_TRUE(first && first->size() == 1 && (*first)[0].similar.size() == 2);
    const std::vector<std::string> members{(*first)[0].original.path, (*first)[0].similar[0].path, (*first)[0].similar[1].path};

    auto cancelled = request("similar-cancel");
    cancelled.paths.push_back((dir_.path() / "elsewhere").string());
    // This replaces the recording callback and cancels from inside the first phase. The expected
    // true shows that the scan is registered under its id before it reports anything.
    cancelled.on_progress = [](const SimilarProgress& p) {
        if (p.phase == "crawling") {
            EXPECT_TRUE(storage::cancel_scan("similar-cancel"));
        }
    };
    const auto groups = scan_similar_videos(cancelled);
    // Cancelling is a success with an empty list, not an error. Left to finish, this video scan
    // would have cleared the picture group, so the surviving record shows that the cancelled one
    // stored nothing.
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->empty());
    EXPECT_TRUE(safety::would_remove_last_copy(members)) << "a cancelled scan replaced the recorded groups";
    EXPECT_FALSE(storage::cancel_scan("similar-cancel")) << "the scan stayed registered";
}

}  // namespace
}  // namespace brisklane::media
