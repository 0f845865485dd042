// Video frames through FFmpeg's libraries on clips made by Debian's ffmpeg, and video grouping.
#include "media/similar_videos.h"

#include <gtest/gtest.h>

#include "core/runner.h"
#include "media/video_frames.h"
#include "support/temp_dir.h"

namespace brisklane::media {
namespace {

void run_ffmpeg(std::vector<std::string> args)
{
    // The common options go in front of the caller's. With -y an existing output is overwritten;
    // without it ffmpeg would ask or give up.
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
    core::Command command{"/usr/bin/ffmpeg", std::move(args)};
    command.stderr_to = core::ErrorOutput::Capture;
    const auto run = core::run_with_timeout(command, 120);
    // A failed ASSERT returns only from this helper. The calling test is marked as failed but runs
    // on, possibly without its clip.
    ASSERT_TRUE(run && run->wait_status == 0) << (run ? run->stderr_bytes : "ffmpeg did not start");
}

// A test pattern clip of `seconds` at 10 frames a second; `options` go before the output name.
void make_clip(const std::filesystem::path& path, const char* size, double seconds, std::vector<std::string> options = {})
{
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  std::string("testsrc=size=") + size + ":rate=10:duration=" + std::to_string(seconds),
                                  "-c:v", "mpeg4", "-q:v", "4"};
    // ffmpeg applies options to the next file named, so these must stand after the input and
    // before the output path.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path.string());
    run_ffmpeg(std::move(args));
}

TEST(IsVideoFile, ByLowerCasedExtension)
{
    EXPECT_TRUE(is_video_file("movie.MOV"));
    EXPECT_TRUE(is_video_file("clip.m4v"));
    EXPECT_FALSE(is_video_file(".mp4"));
    EXPECT_FALSE(is_video_file("clip.mp4.part"));
    EXPECT_TRUE(needs_system_decoder("IMG_0001.HEIC"));
    EXPECT_FALSE(needs_system_decoder("photo.jpg"));
}

TEST(VideoTimes, RequestsOnTheSixHundredthGridAndRejectsBadDurations)
{
    // 12.3456 * 600 = 7407.36, which lands on tick 7407. The next line can compare doubles exactly
    // because both sides are the same division.
    EXPECT_EQ(frame_request_ticks(12.3456), 7407);
    EXPECT_EQ(duration_seconds(7407, 600, true), 7407.0 / 600);
    // A zero timescale would divide by zero, and the false flag rejects a duration whose numbers
    // are otherwise fine. Both give no value.
    EXPECT_FALSE(duration_seconds(7407, 0, true));
    EXPECT_FALSE(duration_seconds(7407, 600, false));
}

TEST(RotateRaster, QuarterTurnClockwise)
{
    // 3 x 2 grey picture:  1 2 3      turned clockwise:  4 1
    //                      4 5 6                         5 2
    //                                                    6 3
    const Raster picture{3, 2, 1, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}, nullptr};
    const Raster turned = rotate_raster(picture, 1);
    EXPECT_EQ(turned.width, 2U);
    EXPECT_EQ(turned.height, 3U);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(turned.samples), (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
    // A negative count turns the other way: the right column 3 6 becomes the top row, followed by
    // 2 5 and 1 4.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(rotate_raster(picture, -1).samples),
              (std::vector<std::uint8_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(rotate_raster(picture, 2).samples),
              (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
}

ImageFingerprint frame_print(std::uint64_t dhash)
{
    ImageFingerprint print;
    print.dhash = dhash;
    print.ahash = 0x00FF'00FF'00FF'00FFULL;
    print.colour.fill(80);
    return print;
}

// The first two frames are the same for every clip and only the last one varies, so a test can
// show that one differing frame is enough to keep clips apart.
VideoFingerprint video(const char* path, std::uint64_t size, double duration, std::uint64_t last_frame_dhash = 0xFFFF'FFFFULL)
{
    const ImageFingerprint detailed = frame_print(0xFFFF'FFFFULL);
    return {{path, path, size, std::nullopt, duration}, {detailed, detailed, frame_print(last_frame_dhash)}, duration};
}

std::vector<std::vector<std::string>> group_paths(const std::vector<SimilarVideoGroup>& groups)
{
    std::vector<std::vector<std::string>> paths;
    for (const auto& group : groups) {
        paths.push_back({group.original.path});
        for (const auto& file : group.similar)
            paths.back().push_back(file.path);
    }
    return paths;
}

TEST(GroupSimilarVideos, LengthsWithinTwoPercentAndEveryFrameSimilar)
{
    using Paths = std::vector<std::vector<std::string>>;
    // 61.2 is exactly 2 percent above 60 and still accepted, while 61.3 in the next check is just
    // past it.
    EXPECT_EQ(group_paths(group_similar_videos({video("a", 9, 60.0), video("b", 8, 61.2)}, 5)), (Paths{{"a", "b"}}));
    EXPECT_EQ(group_paths(group_similar_videos({video("a", 9, 60.0), video("b", 8, 61.3)}, 5)), Paths{});
    // The last frames differ in all 64 bits, yet each has 32 bits set, so distance rejects them
    // and not a lack of detail.
    EXPECT_EQ(group_paths(group_similar_videos({video("a", 9, 60.0), video("b", 8, 60.0, 0xFFFF'FFFF'0000'0000ULL)}, 5)),
              Paths{});
    EXPECT_EQ(group_paths(group_similar_videos({video("a", 9, 60.0, 0), video("b", 8, 60.0, 0)}, 12)), Paths{})
        << "a flat frame never matches";
}

TEST(VideoFingerprint, ReEncodeAtLowerResolutionGroupsWithItsSource)
{
    testing_support::TempDir dir;
    make_clip(dir.path() / "source.mp4", "1280x720", 1);
    make_clip(dir.path() / "small.mp4", "640x360", 1);
    // Same size and length as the source, so only the picture content can keep this clip out of
    // the group.
    make_clip(dir.path() / "other.mp4", "1280x720", 1, {"-vf", "negate,hflip"});
    std::vector<VideoFingerprint> prints;
    for (const char* name : {"source.mp4", "small.mp4", "other.mp4"}) {
        auto print = video_fingerprint(dir.path() / name);
        ASSERT_TRUE(print) << name;
        // At 10 frames a second one frame lasts 0.1 s, so the tolerance allows a duration that is
        // off by one frame.
        EXPECT_NEAR(print->duration, 1.0, 0.11) << name;
        EXPECT_NEAR(print->frames[0].aspect, 16.0F / 9, 0.01F) << name;
        prints.push_back(std::move(*print));
    }
    const auto groups = group_similar_videos(std::move(prints), 5);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].similar.size(), 1U);
    // The whole group is searched as text, so the unrelated clip may be neither the original nor a
    // similar file.
    EXPECT_EQ(nlohmann::ordered_json(groups[0]).dump().find(R"("name":"other.mp4")"), std::string::npos);
}

TEST(VideoFingerprint, RotatedShortSmallAndBrokenClips)
{
    testing_support::TempDir dir;
    // A phone held upright stores landscape frames and a display matrix that turns them.
    make_clip(dir.path() / "landscape.mp4", "640x360", 1);
    // Copying the stream leaves the 640 x 360 frames as they are and adds only the rotation, so an
    // upright result shows that the reader applied it.
    run_ffmpeg({"-i", (dir.path() / "landscape.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                (dir.path() / "portrait.mp4").string()});
    make_clip(dir.path() / "short.mp4", "400x300", 0.4);
    make_clip(dir.path() / "tiny.mp4", "320x240", 1);
    make_clip(dir.path() / "cut.mp4", "640x360", 1);
    // ffmpeg writes the index of an MP4 file at its end by default, so cutting off the second half
    // removes what a reader needs to find the frames.
    std::filesystem::resize_file(dir.path() / "cut.mp4", std::filesystem::file_size(dir.path() / "cut.mp4") / 2);

    const auto portrait = video_fingerprint(dir.path() / "portrait.mp4");
    ASSERT_TRUE(portrait);
    // Turned upright, the frame is 360 / 640, about 0.56. Without the rotation the aspect would be
    // 1.78.
    EXPECT_LT(portrait->frames[1].aspect, 1.0F);
    const auto frame = grab_video_frame(dir.path() / "portrait.mp4", 0.5);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 360U);
    EXPECT_EQ(frame->height, 640U);

    EXPECT_TRUE(video_fingerprint(dir.path() / "short.mp4")) << "a clip under a second still has three frames";
    EXPECT_FALSE(video_fingerprint(dir.path() / "tiny.mp4")) << "shorter side under 256 pixels";
    EXPECT_FALSE(video_fingerprint(dir.path() / "cut.mp4"));
    EXPECT_FALSE(video_fingerprint(dir.path() / "missing.mp4"));
}

}  // namespace
}  // namespace brisklane::media
