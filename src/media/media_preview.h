#pragma once  // src/media/media_preview.h: small previews and descriptions of media files

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/similar_images.h"

namespace brisklane::media {

enum class MediaKind { Image, Video, Unsupported };

// By lower-cased extension: JPEG, PNG, TIFF, BMP, HEIC and HEIF pictures; MOV, MP4 and M4V
// videos; everything else (GIF and WebP included) is unsupported.
[[nodiscard]] MediaKind media_kind(std::string_view file_name);

// Path and name are bytes, written in their wire form (core/wire_path.h).
struct MediaInfo {
    std::string path;
    std::string name;
    MediaKind kind = MediaKind::Unsupported;
    std::uint64_t size = 0;  // 0 when the status cannot be read
};
void to_json(nlohmann::ordered_json& out, const MediaInfo& info);

// Each given path in order: a folder adds its media files (not its sub-folders), sorted by path;
// a file adds itself whatever its kind; anything else adds nothing. Never fails.
[[nodiscard]] std::vector<MediaInfo> describe_media_files(const std::vector<std::string>& paths);

inline constexpr std::uint64_t thumbnail_max_image_bytes = 64ULL * 1024 * 1024;
inline constexpr std::uint32_t thumbnail_side = 512;

// The picture scaled to fit `box` x `box` with the triangle filter, aspect kept and each side at
// least 1; unchanged when it fits already. 8-bit rasters only.
[[nodiscard]] Raster fit_within(const Raster& picture, std::uint32_t box);

// An 8-bit raster as PNG bytes, or "failed to encode preview: {}".
[[nodiscard]] std::expected<std::string, std::string> encode_png(const Raster& picture);

// A picture or video file as "data:image/png;base64,…" of at most 512 x 512 pixels, or one of the
// texts "not a previewable image", "cannot stat file: {}", "not a regular file", "image too large
// to preview", "could not decode video frame", "could not decode image", "failed to encode
// preview: {}". Blocks on the file and on the system converter.
[[nodiscard]] std::expected<std::string, std::string> make_thumbnail(const std::filesystem::path& path);

}  // namespace brisklane::media
