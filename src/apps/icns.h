#pragma once  // src/apps/icns.h: the pictures inside an icon-family file (.icns)

#include <cstdint>
#include <optional>
#include <string_view>

#include "apps/icon_image.h"

namespace brisklane::apps {

// The picture of the family in `bytes` best suited to be shown at `side` pixels: the smallest one
// at least that large, else the largest. Readable members are PNG payloads of any type and the
// run-length coded RGB members (is32, il32, ih32, it32) with their 8-bit masks; JPEG 2000
// payloads and unknown types are passed over. Nothing when the bytes are not an icon family or
// hold no readable member. Never reads past the bytes, whatever the lengths inside claim.
[[nodiscard]] std::optional<RgbaImage> best_icns_picture(std::string_view bytes, std::uint32_t side);

}  // namespace brisklane::apps
