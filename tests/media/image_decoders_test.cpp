// The built-in decoders on files written by another program, and the limits they keep.
#include "media/image_decoders.h"

#include <sys/resource.h>

#include <barrier>
#include <fstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "media/decode_budget.h"
#include "media/picture_kit.h"
#include "support/child_test.h"
#include "support/temp_dir.h"

namespace brisklane::media {
namespace {

using testing_support::photo_like_picture;
using testing_support::write_picture;

std::optional<ImageFingerprint> fingerprint_of(const std::filesystem::path& path)
{
    auto picture = decode_image_file(path);
    EXPECT_TRUE(picture) << path << ": " << picture.error();
    return picture ? image_fingerprint(*picture) : std::nullopt;
}

class DecodesFormat : public testing::TestWithParam<const char*> {};

TEST_P(DecodesFormat, FileWrittenByFfmpegGivesTheFingerprintOfItsPicture)
{
    testing_support::TempDir dir;
    const Raster picture = photo_like_picture(256, 256, 3);
    const auto path = dir.path() / (std::string("picture.") + GetParam());
    write_picture(picture, path);
    const auto decoded = decode_image_file(path);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 256U);
    EXPECT_EQ(decoded->height, 256U);
    const auto print = image_fingerprint(*decoded);
    ASSERT_TRUE(print);
    EXPECT_TRUE(fingerprints_match(*image_fingerprint(picture), *print, 5));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodesFormat, testing::Values("png", "jpg", "gif", "bmp", "tiff", "webp", "ico"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(DecodeImage, ReSavedAndHalfSizeCopiesMatchAndAnotherPictureDoesNot)
{
    testing_support::TempDir dir;
    const Raster original = photo_like_picture(800, 600, 11);
    write_picture(original, dir.path() / "original.png");
    write_picture(original, dir.path() / "rough.jpg", {"-q:v", "20"});
    write_picture(testing_support::half_size(original), dir.path() / "half.png");
    write_picture(photo_like_picture(800, 600, 12), dir.path() / "other.png");
    const auto reference = fingerprint_of(dir.path() / "original.png");
    ASSERT_TRUE(reference);
    for (const char* name : {"rough.jpg", "half.png"}) {
        const auto print = fingerprint_of(dir.path() / name);
        ASSERT_TRUE(print) << name;
        EXPECT_TRUE(fingerprints_match(*reference, *print, 5)) << name;
    }
    const auto other = fingerprint_of(dir.path() / "other.png");
    ASSERT_TRUE(other);
    EXPECT_FALSE(fingerprints_match(*reference, *other, 5));
}

// A PNG whose header claims 12000 x 12000 RGBA pixels (576 000 000 bytes decoded) followed by a
// few bytes of picture data: refused from the header alone, before any pixel memory is taken.
std::string huge_png_header()
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    const auto chunk = [&](std::string_view type, std::string_view data) {
        put32(static_cast<std::uint32_t>(data.size()));
        const std::size_t start = bytes.size();
        bytes.append(type).append(data);
        std::uint32_t crc = 0xFFFFFFFF;  // CRC-32 of the chunk's type and data, as PNG requires
        for (std::size_t i = start; i < bytes.size(); ++i) {
            crc ^= static_cast<unsigned char>(bytes[i]);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
        put32(~crc);
    };
    // 12000 = 0x2EE0 wide and high, 8-bit RGBA, no interlace.
    chunk("IHDR", std::string_view("\x00\x00\x2E\xE0\x00\x00\x2E\xE0\x08\x06\x00\x00\x00", 13));
    chunk("IDAT", std::string_view("\x78\x9C", 2));
    return bytes;
}

TEST(DecodeImage, PictureOverTheLimitIsRefusedFromItsHeader)
{
    const auto decoded = decode_image(huge_png_header(), ImageFormat::Png);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "Picture too large to decode: 12000 x 12000");
    EXPECT_EQ(decode_budget().held(), 0U);
}

TEST(DecodeImage, TruncatedAndForeignFilesFailWithoutACrash)
{
    testing_support::TempDir dir;
    for (const char* extension : {"png", "jpg", "gif", "bmp", "tiff", "webp", "ico"}) {
        const auto path = dir.path() / (std::string("cut.") + extension);
        write_picture(photo_like_picture(256, 256, 5), path);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
        const auto cut = decode_image_file(path);
        EXPECT_FALSE(cut && image_fingerprint(*cut)) << extension;
        std::ofstream(path, std::ios::trunc) << "not a picture at all, just some text";
        EXPECT_FALSE(decode_image_file(path)) << extension;
    }
}

// What fills a 1 GiB file (sparse, so it costs no disk) named like a picture.
enum class HugeFile {
    Padded,  // a real picture at the start, then zeros to 1 GiB
    Zeros,   // zeros only: no header at all
};

// The peak resident memory of this process so far, in KiB.
long peak_memory_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child's whole resident memory: the test process and a small decode fit well inside it,
// reading a 1 GiB file whole does not.
constexpr std::uint32_t kChildMemoryMib = 768;

class HugeFileDecode : public testing::TestWithParam<std::tuple<const char*, HugeFile>> {};

// Each case runs in a child process whose memory is capped, so that a decoder reading the whole
// file fails the case instead of stopping the suite or the machine; inside, the peak resident
// memory before and after the decode is compared.
TEST_P(HugeFileDecode, NeverReadsTheFileWhole)
{
    const auto& [extension, content] = GetParam();
    testing_support::expect_in_memory_capped_child([&] {
        testing_support::TempDir dir;
        const auto path = dir.path() / (std::string("huge.") + extension);
        if (content == HugeFile::Padded)
            write_picture(photo_like_picture(256, 256, 7), path);
        else
            std::ofstream(path).close();
        std::filesystem::resize_file(path, 1ULL << 30);

        const long before_kib = peak_memory_kib();
        const auto decoded = decode_image_file(path);
        const long grown_kib = peak_memory_kib() - before_kib;
        EXPECT_LT(grown_kib, 64 * 1024) << "the decode's peak memory grew by " << grown_kib / 1024 << " MiB";
        // TurboJPEG needs the whole file in memory, so a JPEG far larger than its picture is
        // refused; the other formats read only their picture's bytes and decode it.
        if (content == HugeFile::Zeros || std::string_view(extension) == "jpg") {
            EXPECT_FALSE(decoded);
        } else {
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(decoded->width, 256U);
        }
    }, kChildMemoryMib, 60);
}

INSTANTIATE_TEST_SUITE_P(Formats, HugeFileDecode,
    testing::Combine(testing::Values("png", "jpg", "gif", "bmp", "tiff", "webp", "ico"),
                     testing::Values(HugeFile::Padded, HugeFile::Zeros)),
    [](const testing::TestParamInfo<HugeFileDecode::ParamType>& info) {
        return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) == HugeFile::Padded ? "_padded" : "_zeros");
    });

TEST(LowercaseExtension, TextAfterTheLastDot)
{
    EXPECT_EQ(lowercase_extension("PHOTO.JPG"), "jpg");
    EXPECT_EQ(lowercase_extension("archive.tar.GZ"), "gz");
    EXPECT_EQ(lowercase_extension(".jpg"), "");
    EXPECT_EQ(lowercase_extension(".."), "");
    EXPECT_EQ(lowercase_extension("README"), "");
    EXPECT_FALSE(format_for_name("photo.heic"));
    EXPECT_EQ(format_for_name("scan.TIF"), ImageFormat::Tiff);
}

TEST(DecodeBudget, ConcurrentRequestsNeverHoldMoreThanTheBudget)
{
    constexpr std::uint64_t picture = 512ULL * 1024 * 1024;
    DecodeBudget budget(2 * picture);
    std::barrier start(8);
    std::atomic<std::uint64_t> most_seen{0};
    std::vector<std::thread> decoders;
    for (int i = 0; i < 8; ++i)
        decoders.emplace_back([&] {
            start.arrive_and_wait();
            const DecodeBudget::Lease lease(budget, picture);
            std::uint64_t seen = budget.held();
            std::uint64_t before = most_seen.load();
            while (seen > before && !most_seen.compare_exchange_weak(before, seen)) {}
        });
    for (auto& t : decoders)
        t.join();
    EXPECT_LE(most_seen.load(), 2 * picture);
    EXPECT_EQ(budget.held(), 0U);
    {
        const DecodeBudget::Lease alone(budget, 5 * picture);  // larger than the budget: runs alone
        EXPECT_EQ(budget.held(), 2 * picture);
    }
}

}  // namespace
}  // namespace brisklane::media
