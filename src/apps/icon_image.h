#pragma once  // src/apps/icon_image.h: the small pictures icons are made of, read from and written to PNG

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::apps {

// A picture as 8-bit RGBA rows, top row first, alpha not premultiplied.
// Invariant: pixels.size() == width * height * 4.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Icons are never larger than this on a side; bigger pictures are refused rather than decoded.
inline constexpr std::uint32_t kMaxIconSide = 2048;

// The picture in the PNG `bytes`, converted to RGBA; nothing when the bytes are not a PNG the
// library can read or either side exceeds kMaxIconSide.
[[nodiscard]] std::optional<RgbaImage> decode_png(std::string_view bytes);

// `image` as PNG bytes; nothing when the library refuses it (an empty picture).
[[nodiscard]] std::optional<std::string> encode_png(const RgbaImage& image);

// `image` drawn into a square of `side` pixels, stretched to fill it: each output pixel averages
// the source area it covers, weighted by coverage and alpha, so shrinking keeps edges smooth and
// transparent pixels lend no colour.
[[nodiscard]] RgbaImage scale_to_square(const RgbaImage& image, std::uint32_t side);

// Whether every pixel's alpha is 0 (an empty picture counts as transparent).
[[nodiscard]] bool fully_transparent(const RgbaImage& image);

}  // namespace brisklane::apps
