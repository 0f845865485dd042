#pragma once  // src/media/image_decoders.h: pictures decoded by Debian's image libraries

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/similar_images.h"

namespace brisklane::media {

// A decoded picture may take at most this many bytes; the size is worked out from the header
// before any pixel memory is taken.
inline constexpr std::uint64_t decode_limit_bytes = 512ULL * 1024 * 1024;

inline constexpr const char* decode_image_error = "could not decode image";

enum class ImageFormat { Jpeg, Png, Gif, Bmp, Tiff, Ico, Webp };

// The format the built-in decoders read for a file name's extension (ASCII case ignored); none
// for every other name, HEIC, HEIF and AVIF included.
[[nodiscard]] std::optional<ImageFormat> format_for_name(std::string_view file_name);

// The extension of a file name, ASCII lower-cased: the text after the last ".", none when the
// only "." is the first character or the name is "..".
[[nodiscard]] std::string lowercase_extension(std::string_view file_name);

// Decodes a whole file held in memory. Fails with "Picture too large to decode: {w} x {h}"
// when the picture would exceed the limit, "could not decode image" for every other failure.
// The decoded picture holds its share of the process's decode budget while it lives.
[[nodiscard]] std::expected<Raster, std::string> decode_image(std::string_view bytes, ImageFormat format);

// Decodes one file; the format comes from its name. Only a regular file is read, opened without
// waiting. The header is read and checked first; after it, only what the format's library needs
// is read, and whatever the decoder holds in memory (the encoded picture for JPEG and WebP, the
// rows of a bitmap, one icon entry) counts in the picture's share of the decode budget. A file
// much larger than its header's picture could fill ("could not decode image") is refused
// unread. Blocks.
[[nodiscard]] std::expected<Raster, std::string> decode_image_file(const std::filesystem::path& path);

}  // namespace brisklane::media
