#pragma once  // src/media/system_converter.h: pictures the system's image converter reads for us

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/similar_images.h"

namespace brisklane::media {

// The number after "{key}:" on the first line of the converter's report that starts with it
// (white space trimmed, an optional "+"), or none.
[[nodiscard]] std::optional<std::uint32_t> parse_sips_value(std::string_view report, std::string_view key);

// The longer side a conversion asks for so that the shorter one lands near 384 pixels without
// enlarging: min(long, ceil(384 x long / short)). None when the shorter side is under 256.
[[nodiscard]] std::optional<std::uint32_t> conversion_target(std::uint32_t width, std::uint32_t height);

// The path as an argument no tool reads as an option: one starting with "-" gets "./" before it.
[[nodiscard]] std::string path_argument(const std::filesystem::path& path);

// Measures the picture with `sips`, has it converted to a PNG of about 384 pixels on the shorter
// side inside a private temporary folder (0700, made fresh for the call; the file is created
// exclusively, 0600), and decodes that. The folder is removed on every path. Fails when the tool
// cannot run or fails, the picture is too small, or the result cannot be decoded. Blocks for
// up to `timeout_secs` per tool run.
[[nodiscard]] std::expected<Raster, std::string> convert_with_system(const std::filesystem::path& picture,
                                                                     std::uint32_t timeout_secs = 300);

// Has `sips` write the picture as a PNG whose longer side is `longest_side` pixels, in a private
// temporary folder as above, and decodes it. Blocks for up to `timeout_secs`.
[[nodiscard]] std::expected<Raster, std::string> convert_to_png_with_system(const std::filesystem::path& picture,
                                                                            std::uint32_t longest_side,
                                                                            std::uint32_t timeout_secs = 300);

}  // namespace brisklane::media
