// Pictures from the user's folders, through the size-checked entry the similar-image finder and
// the thumbnails use. The first byte picks the format (JPEG, PNG, GIF, BMP, TIFF, ICO, WebP).
#include <variant>

#include "media/image_decoders.h"
#include "fuzz_support.h"

using namespace brisklane;
using media::ImageFormat;

namespace {

// The position is what an input's first byte selects, modulo seven: byte 9 gives index 2, Gif.
// Reordering or adding entries changes which decoder the inputs already in a corpus reach.
constexpr ImageFormat formats[] = {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Gif, ImageFormat::Bmp,
                                   ImageFormat::Tiff, ImageFormat::Ico, ImageFormat::Webp};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, bytes] = fuzz::choose(fuzz::as_text(data, size), std::size(formats));
    const auto picture = media::decode_image(bytes, formats[which]);
    if (!picture) {
        fuzz::require(picture.error() == media::decode_image_error
                          || picture.error().starts_with("Picture too large to decode: "),
                      "a failure is one of the two texts");
        return 0;
    }
    // Widening the width first makes the whole product 64-bit, so large dimensions are not
    // multiplied in a narrower type.
    const std::uint64_t samples = std::uint64_t{picture->width} * picture->height * picture->channels;
    fuzz::require(picture->width > 0 && picture->height > 0 && picture->channels > 0, "a picture has pixels");
    // The samples are a variant of containers, so the visitor counts elements whatever their type
    // is.
    const std::uint64_t held = std::visit([](const auto& v) { return std::uint64_t{v.size()}; }, picture->samples);
    fuzz::require(held == samples, "a picture holds all its samples");
    // Here the element size counts too: 100 two-byte samples are 200 bytes. sizeof does not
    // evaluate front(), so an empty container is no problem.
    const std::uint64_t bytes_held
        = std::visit([](const auto& v) { return v.size() * sizeof(v.front()); }, picture->samples);
    fuzz::require(bytes_held <= media::decode_limit_bytes, "a picture stays within the decode limit");
    return 0;
}
