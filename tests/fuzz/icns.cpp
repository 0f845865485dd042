// Icon-family files from application bundles: lengths inside them are the file's word, not ours.
// The first byte picks the side asked for.
#include "apps/icns.h"
#include "apps/icon_image.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t side = std::uint32_t{1} << (data[0] % 11);
    const auto picture = apps::best_icns_picture(fuzz::as_text(data + 1, size - 1), side);
    if (picture) {
        fuzz::require(picture->width > 0 && picture->height > 0, "a picture has a size");
        fuzz::require(picture->width <= apps::kMaxIconSide && picture->height <= apps::kMaxIconSide,
                      "pictures stay within the icon limit");
        fuzz::require(picture->pixels.size() == std::size_t{picture->width} * picture->height * 4,
                      "a picture holds all its pixels");
        const auto scaled = apps::scale_to_square(*picture, 32);
        fuzz::require(scaled.pixels.size() == 32 * 32 * 4, "a scaled picture holds all its pixels");
    }
    return 0;
}
