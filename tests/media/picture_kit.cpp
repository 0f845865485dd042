/*
 * Builds synthetic RGB pictures with 8 bits per sample and writes them to files for the media
 * tests. Pictures are generated from a seed or a single level, or derived from another picture by
 * halving or brightening it. Each starts as a zeroed raster whose samples are then filled in
 * place, with channel c of pixel (x, y) at (y * width + x) * 3 + c. ffmpeg encodes a finished
 * raster, and a JPEG file can afterwards be padded to a minimum size.
 */
#include "media/picture_kit.h"

#include <cmath>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "core/file_read.h"
#include "core/runner.h"

namespace brisklane::testing_support {

namespace {

// Throws std::bad_variant_access if the raster holds another sample type. The reference is into
// the picture, which must outlive it.
std::vector<std::uint8_t>& bytes_of(media::Raster& picture)
{
    return std::get<std::vector<std::uint8_t>>(picture.samples);
}

// The width is widened first so that the product isn't computed in 32 bits.
media::Raster rgb_picture(std::uint32_t width, std::uint32_t height)
{
    return {width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3), nullptr};
}

}  // namespace

// Gives each channel its own waves and inverts one block. The order of the random draws is part of
// the result: adding or moving one changes the picture for every seed.
media::Raster photo_like_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double fx[3], fy[3], phase[3];
    for (int c = 0; c < 3; ++c) {
        fx[c] = 1.0 + 4.0 * unit(random);
        fy[c] = 1.0 + 4.0 * unit(random);
        phase[c] = 6.283 * unit(random);
    }
    const double block_x = unit(random), block_y = unit(random);
    media::Raster picture = rgb_picture(width, height);
    auto& bytes = bytes_of(picture);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Positions are fractions of the size, so one seed gives the same scene at any
            // resolution.
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const bool in_block = std::abs(u - block_x) < 0.15 && std::abs(v - block_y) < 0.2;
            for (int c = 0; c < 3; ++c) {
                // Stays within 128 - 90 = 38 and 128 + 90 = 218, and the inverted block within 37
                // and 217.
                double value = 128 + 90 * std::sin(6.283 * fx[c] * u + phase[c]) * std::cos(6.283 * fy[c] * v);
                if (in_block)
                    value = 255 - value;
                bytes[(std::size_t{y} * width + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    return picture;
}

media::Raster flat_picture(std::uint32_t width, std::uint32_t height, std::uint8_t level)
{
    media::Raster picture = rgb_picture(width, height);
    std::fill(bytes_of(picture).begin(), bytes_of(picture).end(), level);
    return picture;
}

// Averages blocks of 2 by 2 pixels. An odd last row or column is dropped: 5 by 5 becomes 2 by 2.
media::Raster half_size(const media::Raster& picture)
{
    const auto& in = std::get<std::vector<std::uint8_t>>(picture.samples);
    media::Raster half = rgb_picture(picture.width / 2, picture.height / 2);
    auto& out = bytes_of(half);
    for (std::uint32_t y = 0; y < half.height; ++y)
        for (std::uint32_t x = 0; x < half.width; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                        sum += in[((std::size_t{2} * y + dy) * picture.width + 2 * x + dx) * 3 + c];
                // Adding 2 rounds to nearest: a sum of 10 gives 12 / 4 = 3.
                out[(std::size_t{y} * half.width + x) * 3 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return half;
}

// The input needs three channels, as the copy has room for exactly that many samples.
media::Raster brightened_with_mark(const media::Raster& picture, int amount)
{
    media::Raster copy = rgb_picture(picture.width, picture.height);
    const auto& in = std::get<std::vector<std::uint8_t>>(picture.samples);
    auto& out = bytes_of(copy);
    // The sum is an int, so 250 + 20 is cut to 255 instead of wrapping round to 14.
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(in[i] + amount, 0, 255));
    // The white mark covers the bottom tenth and the left fifth: in 100 by 50 pixels, rows 45 to
    // 49 and columns 0 to 19.
    for (std::uint32_t y = picture.height * 9 / 10; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width / 5; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                out[(std::size_t{y} * picture.width + x) * 3 + c] = 255;
    return copy;
}

void write_picture(const media::Raster& picture, const std::filesystem::path& path, const std::vector<std::string>& options)
{
    const auto raw = path.string() + ".rgb";
    {
        // The inner block closes the stream, so all bytes are on disk before ffmpeg reads them.
        const auto& bytes = std::get<std::vector<std::uint8_t>>(picture.samples);
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    core::Command command{"/usr/bin/ffmpeg",
                          {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                           std::to_string(picture.width) + "x" + std::to_string(picture.height), "-i", raw, "-frames:v", "1"}};
    // ffmpeg applies options to the next file named, so these must precede the output path.
    command.args.insert(command.args.end(), options.begin(), options.end());
    command.args.push_back(path.string());
    command.stderr_to = core::ErrorOutput::Capture;
    const auto run = core::run_with_timeout(command, 60);
    // Done before the ASSERT, which returns on failure and would leave the raw file behind.
    std::filesystem::remove(raw);
    ASSERT_TRUE(run && run->wait_status == 0) << "ffmpeg could not write " << path << (run ? ": " + run->stderr_bytes : "");
}

// Adds whole comment segments of 60004 bytes, so the result can exceed min_bytes: 1000 bytes
// padded to 100000 become 121008. A file that is long enough keeps its bytes.
void pad_jpeg(const std::filesystem::path& path, std::size_t min_bytes)
{
    auto bytes = core::read_file(path);
    ASSERT_TRUE(bytes) << bytes.error();
    std::string padding;
    while (bytes->size() + padding.size() < min_bytes) {
        constexpr std::size_t segment = 60000;  // a segment's length field counts itself
        padding += "\xFF\xFE";
        // The length is stored high byte first and must fit 16 bits, so a segment can't grow much
        // beyond this size.
        padding.push_back(static_cast<char>((segment + 2) >> 8));
        padding.push_back(static_cast<char>((segment + 2) & 0xFF));
        padding.append(segment, ' ');
    }
    // Offset 2 is just behind the start marker, which must remain the first two bytes.
    bytes->insert(2, padding);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
}

}  // namespace brisklane::testing_support
