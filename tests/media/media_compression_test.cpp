// Compression with stand-in sips and avconvert: arguments, transcripts, naming and the size rule.
#include "media/media_compression.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "core/file_read.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::media {
namespace {

// A photo of 1000 bytes in a home folder, and a fake sips that reports `sides` when probed and
// otherwise writes `copy_bytes` zero bytes to its --out, after running `before_write`.
class Compress : public testing::Test {
protected:
    // The bytes are not a real PNG. The fake tool never decodes them, so only the length counts:
    // with 1000 bytes, a 950-byte copy is exactly 95 percent of the original.
    void SetUp() override
    {
        std::filesystem::create_directories(photos_);
        std::ofstream(photo_) << std::string(1000, 'p');
    }
    // The script tells its two uses apart by the first argument: -g is a probe and gets the two
    // sides printed. Otherwise the loop leaves the last argument in $last, so this relies on the
    // output path coming last. The copy is written before the script exits, so a non-zero
    // exit_code still leaves a file for the caller to clean up.
    void fake_sips(int copy_bytes, const std::string& sides = "6000 4000", const std::string& before_write = "", int exit_code = 0)
    {
        std::istringstream split(sides);
        std::string w, h;
        split >> w >> h;
        tools_.install_script("sips", "if [ \"$1\" = -g ]; then printf '  pixelWidth: " + w + "\\n  pixelHeight: " + h
                                          + "\\n'; exit 0; fi\nfor a; do last=$a; done\n" + before_write
                                          + "\nhead -c " + std::to_string(copy_bytes) + " /dev/zero > \"$last\"\nexit "
                                          + std::to_string(exit_code) + "\n");
    }
    // A default argument can't name the member photo_, so an empty path stands for it.
    CompressResult run(CompressLevel level = CompressLevel::Best, const std::filesystem::path& path = {})
    {
        return compress_media_file(path.empty() ? photo_ : path, level, home_.path());
    }
    // The probe, if there is one, comes before the conversion, so the last recorded call is the
    // conversion. Needs a run that has already started sips.
    std::vector<std::string> conversion_args() const { return tools_.calls("sips").back().argv; }

    // Members are initialised in declaration order, and the two paths below are built from home_,
    // so it must stay first.
    testing_support::TempDir home_;
    std::filesystem::path photos_ = home_.path() / "Pictures";
    std::filesystem::path photo_ = photos_ / "Beach.PNG";
    testing_support::FakeTools tools_;
};

TEST_F(Compress, PngBecomesHeicCopyAndASecondRunTakesTheNextLabel)
{
    fake_sips(500);
    const auto first = run();
    EXPECT_EQ(first.outcome, "done");
    EXPECT_EQ(first.output, (photos_ / "Beach (compressed).heic").string());
    EXPECT_EQ(first.original_size, 1000U);
    EXPECT_EQ(first.new_size, 500U);
    // Checked before the second run, which would add its own call to the record.
    EXPECT_EQ(tools_.calls("sips").size(), 1U) << "no size probe at level best";
    const auto args = conversion_args();
    // Must stop the test on a mismatch, because begin() + 8 below would otherwise run past the
    // end. The ninth argument, the path sips writes to, is left out of the comparison.
    ASSERT_EQ(args.size(), 9U);
    EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 8)),
              (std::vector<std::string>{"-s", "format", "heic", "-s", "formatOptions", "85", photo_.string(), "--out"}));
    // The first copy still occupies the plain label, so the same photo now gets the number 2.
    EXPECT_EQ(run().output, (photos_ / "Beach (compressed 2).heic").string());
}

// The limit is inclusive: 950 of 1000 bytes is kept, 960 is dropped.
TEST_F(Compress, KeepsTheCopyAtNinetyFivePercentAndNotAbove)
{
    fake_sips(950);
    EXPECT_EQ(run().outcome, "done");
    fake_sips(960);
    // The copy from the first run is still there, so this run's would have been called "Beach
    // (compressed 2).heic". A rejected copy reports a null output and a new size of 0, not 960.
    const auto larger = run();
    EXPECT_EQ(nlohmann::ordered_json(larger).dump(),
              R"({"source":")" + photo_.string()
                  + R"(","output":null,"original_size":1000,"new_size":0,"outcome":"not_smaller","message":null})");
    EXPECT_FALSE(std::filesystem::exists(photos_ / "Beach (compressed 2).heic"));
    // The two entries are the photo and the copy from the first run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(photos_), {}), 2) << "a staging folder was left behind";
}

// Balanced caps the longest side at 4096: 6000 is over it and gets -Z, 3000 is under it and gets
// no resize argument.
TEST_F(Compress, LimitsTheLongestSideOnlyWhenThePhotoExceedsTheLevel)
{
    fake_sips(500, "6000 4000");
    run(CompressLevel::Balanced);
    const auto limited = conversion_args();
    // Six format arguments come first, so the resize pair sits at positions 6 and 7, ahead of the
    // source path.
    EXPECT_EQ(std::vector<std::string>(limited.begin() + 6, limited.begin() + 8), (std::vector<std::string>{"-Z", "4096"}));
    fake_sips(500, "3000 2000");
    run(CompressLevel::Balanced);
    // Without the resize pair the source path moves up to position 6.
    EXPECT_EQ(conversion_args()[6], photo_.string());
}

TEST_F(Compress, FileCreatedUnderTheChosenNameDuringConversionIsNeverOverwritten)
{
    const auto taken = photos_ / "Beach (compressed).heic";
    // The file appears while sips is running, when the folder had looked free at the start of the
    // run. The path holds spaces and parentheses, so the shell needs the single quotes.
    fake_sips(500, "1 1", "printf precious > '" + taken.string() + "'");
    const auto result = run();
    EXPECT_EQ(result.outcome, "done");
    EXPECT_EQ(result.output, (photos_ / "Beach (compressed 2).heic").string());
    EXPECT_EQ(core::read_file(taken).value_or(""), "precious");
}

// The four refusals run before the fake sips is installed, so their messages don't depend on a
// conversion.
TEST_F(Compress, RefusalsAndToolFailures)
{
    std::ofstream(photos_ / "anim.gif") << "gif";
    std::filesystem::create_directory(photos_ / "Album");
    // A separate temporary folder, so the photo in it lies outside the home folder passed to the
    // compression.
    testing_support::TempDir elsewhere;
    std::ofstream(elsewhere.path() / "outside.jpg") << "jpeg";
    EXPECT_EQ(run(CompressLevel::Best, photos_ / "anim.gif").message,
              "Only photos (JPEG, HEIC, PNG, TIFF) and videos (MOV, MP4) can be compressed.");
    EXPECT_EQ(run(CompressLevel::Best, photos_ / "Album").message, "Only single photo and video files can be compressed.");
    EXPECT_EQ(run(CompressLevel::Best, elsewhere.path() / "outside.jpg").message, "Files in this location can't be compressed.");
    EXPECT_EQ(run(CompressLevel::Best, photos_ / "gone.jpg").message, "This file no longer exists.");
    // Leaves an empty output file, prints nothing and exits with 1. With no error text to quote,
    // the message falls back to "unknown error".
    fake_sips(0, "1 1", "", 1);
    const auto failed = run();
    EXPECT_EQ(failed.outcome, "failed");
    EXPECT_EQ(failed.message, "unknown error");
    // The three entries are the photo, anim.gif and Album.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(photos_), {}), 3) << "the failed copy was left behind";
}

// Both the name and the folder of the copy come from the link's target: "Beach" in Pictures, not
// "shortcut" in the home folder.
TEST_F(Compress, LinkInsideHomeCompressesTheRealFileBesideIt)
{
    fake_sips(100);
    std::filesystem::create_symlink(photo_, home_.path() / "shortcut.png");
    EXPECT_EQ(run(CompressLevel::Best, home_.path() / "shortcut.png").output, (photos_ / "Beach (compressed).heic").string());
}

// A zero status is not enough, since the transcript can still report a failure, but an error
// number of 0 counts as success. A non-zero status fails even with an empty transcript.
TEST(VideoConversion, TranscriptRules)
{
    struct Row {
        int status;
        const char* transcript;
        bool succeeded;
    };
    for (const Row row : {Row{0, "Export done", true}, Row{0, "completed with error: 0", true},
                          Row{0, "completed with error: -11800", false}, Row{0, "Export failed with error x", false},
                          Row{256, "", false}})
        EXPECT_EQ(video_conversion_succeeded(row.status, row.transcript), row.succeeded) << row.transcript;
    EXPECT_EQ(video_conversion_failure("Cannot Decode"), "macOS can't convert this video. Its format isn't supported.");
    EXPECT_EQ(video_conversion_failure("other"), "macOS couldn't convert this video.");
}

// Unlike the fixture's tests, this calls compress_media, which takes no home folder, so the movie
// has to lie under core::home_dir(). The expected name needs the plain label to be free there.
TEST(VideoConversion, AvconvertGetsThePresetAndTheLogRecordsTheCopy)
{
    const auto home = core::home_dir();
    ASSERT_TRUE(home);
    const auto movie = *home / "Movies" / "trip.mov";
    std::filesystem::create_directories(movie.parent_path());
    std::ofstream(movie) << std::string(1000, 'm');
    testing_support::FakeTools tools;
    // Drops arguments until --output is the first one, which makes $2 the path to write.
    tools.install_script("avconvert", "while [ \"$1\" != --output ]; do shift; done\nhead -c 10 /dev/zero > \"$2\"\n");
    const auto result = compress_media(movie, CompressLevel::Smallest);
    EXPECT_EQ(result.output, (movie.parent_path() / "trip (compressed).mov").string());
    const auto args = tools.calls("avconvert").at(0).argv;
    EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 5)),
              (std::vector<std::string>{"--preset", "Preset1280x720", "--disableMetadataFilter", "--source", movie.string()}));
    const auto log = core::read_file(core::app_data_dir().value() / "actions.jsonl");
    ASSERT_TRUE(log) << log.error();
    EXPECT_NE(log->find("compress_media"), std::string::npos);
    EXPECT_NE(log->find("trip (compressed).mov"), std::string::npos);
}

}  // namespace
}  // namespace brisklane::media
