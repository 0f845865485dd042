#pragma once  // tests/media/picture_kit.h: pictures made in memory and files written from them

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/similar_images.h"

namespace brisklane::testing_support {

// An 8-bit RGB picture of smooth waves and a few blocks whose layout follows `seed`: pictures
// of different seeds look unrelated, a resized or re-saved copy keeps its look.
[[nodiscard]] media::Raster photo_like_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// One grey level over the whole picture, as RGB.
[[nodiscard]] media::Raster flat_picture(std::uint32_t width, std::uint32_t height, std::uint8_t level);

// Every 2 x 2 block averaged into one pixel.
[[nodiscard]] media::Raster half_size(const media::Raster& picture);

// The picture brightened by `amount` levels, with a white bar over its lower-left corner.
[[nodiscard]] media::Raster brightened_with_mark(const media::Raster& picture, int amount);

// Writes the picture in the format of `path`'s extension with Debian's ffmpeg; `options` go
// before the output name (for example {"-q:v", "20"} for a rough JPEG).
void write_picture(const media::Raster& picture, const std::filesystem::path& path,
                   const std::vector<std::string>& options = {});

// Grows a JPEG file to at least `min_bytes` with comment segments after its start marker, which
// decoders skip: a small picture then passes a scan's size floor.
void pad_jpeg(const std::filesystem::path& path, std::size_t min_bytes);

}  // namespace brisklane::testing_support
