/*
 * Converts between PNG bytes and RGBA pictures with libpng's simplified API, and resamples a
 * picture into a square by area averaging. Decoding checks the size in the header before pixels
 * are allocated; encoding asks for the output size first and writes in a second call. Scaling
 * walks the output pixels and sums the source pixels under each one, with colour weighted by
 * alpha. No state outlives a call.
 */
#include "apps/icon_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace brisklane::apps {
namespace {

// Releases libpng's read state on the early returns of decode_png as well as at its end.
struct ImageCleanup {
    png_image* image;
    ~ImageCleanup() { png_image_free(image); }
};

// One source pixel's share of an output pixel: the accumulated colour is premultiplied.
struct Accumulator {
    double red = 0, green = 0, blue = 0, alpha = 0, weight = 0;
    void add(const std::uint8_t* px, double w)
    {
        const double a = px[3] * w;
        red += px[0] * a;
        green += px[1] * a;
        blue += px[2] * a;
        alpha += a;
        weight += w;
    }
    void write(std::uint8_t* out) const
    {
        const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        // Without any alpha there is no colour to recover, and the divisions below would be by
        // zero.
        if (alpha <= 0 || weight <= 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
            return;
        }
        // Dividing by the summed alpha undoes the premultiplication. An opaque red pixel and a
        // transparent one, each of weight 0.5, give red 255 and alpha 127.5, rounded to 128.
        out[0] = byte(red / alpha);
        out[1] = byte(green / alpha);
        out[2] = byte(blue / alpha);
        out[3] = byte(alpha / weight);
    }
};

// The part of [lo, hi) that source cell `i` covers.
double overlap(double lo, double hi, std::uint32_t i)
{
    return std::max(0.0, std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i)));
}

}  // namespace

std::optional<RgbaImage> decode_png(std::string_view bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return std::nullopt;
    const ImageCleanup cleanup{&image};
    // Only the header has been read so far, so this limit keeps the pixel buffer below to at most
    // 2048 x 2048 x 4 bytes, 16 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide || image.height > kMaxIconSide)
        return std::nullopt;
    // Must be set before the resize, because PNG_IMAGE_SIZE is computed from the format.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0)
        return std::nullopt;
    return out;
}

std::optional<std::string> encode_png(const RgbaImage& image)
{
    // libpng gets a bare pointer to the pixels, so a buffer shorter than the sides promise would
    // be read past its end.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::nullopt;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only stores the number of bytes needed in `size`.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0)
        return std::nullopt;
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

RgbaImage scale_to_square(const RgbaImage& image, std::uint32_t side)
{
    RgbaImage out;
    out.width = out.height = side;
    out.pixels.assign(std::size_t{side} * side * 4, 0);
    if (image.width == 0 || image.height == 0)
        return out;
    // A 100 x 50 picture at side 25 has steps of 4 and 2, so each output pixel averages 8 source
    // pixels.
    const double step_x = static_cast<double>(image.width) / side;
    const double step_y = static_cast<double>(image.height) / side;
    for (std::uint32_t oy = 0; oy < side; ++oy) {
        const double y0 = oy * step_y, y1 = y0 + step_y;
        const auto first_row = static_cast<std::uint32_t>(y0);
        // The cap matters when rounding puts y1 a hair above the height: ceil would then name a
        // row that doesn't exist.
        const auto end_row = std::min(image.height, static_cast<std::uint32_t>(std::ceil(y1)));
        for (std::uint32_t ox = 0; ox < side; ++ox) {
            const double x0 = ox * step_x, x1 = x0 + step_x;
            const auto first_col = static_cast<std::uint32_t>(x0);
            const auto end_col = std::min(image.width, static_cast<std::uint32_t>(std::ceil(x1)));
            Accumulator sum;
            for (std::uint32_t sy = first_row; sy < end_row; ++sy)
                for (std::uint32_t sx = first_col; sx < end_col; ++sx)
                    sum.add(&image.pixels[(std::size_t{sy} * image.width + sx) * 4], overlap(x0, x1, sx) * overlap(y0, y1, sy));
            sum.write(&out.pixels[(std::size_t{oy} * side + ox) * 4]);
        }
    }
    return out;
}

bool fully_transparent(const RgbaImage& image)
{
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 0)
            return false;
    return true;
}

}  // namespace brisklane::apps
