#pragma once  // src/media/similar_videos.h: videos fingerprinted by three frames, and their grouping

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "media/similar_images.h"

namespace brisklane::media {

// Path and name are bytes, written in their wire form (core/wire_path.h).
struct SimilarVideoFile {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // whole seconds since 1970; none before it
    double duration = 0;  // seconds
};
void to_json(nlohmann::ordered_json& out, const SimilarVideoFile& file);
using SimilarVideoGroup = SimilarGroupOf<SimilarVideoFile>;

struct VideoFingerprint {
    SimilarVideoFile file;
    std::vector<ImageFingerprint> frames;  // at 10 %, 50 % and 90 % of the length
    double duration = 0;
};

// "mp4", "mov" or "m4v" after ASCII lower-casing.
[[nodiscard]] bool is_video_file(std::string_view file_name);

// HEIC, HEIF and AVIF: pictures the system converter is asked about before the built-in decoders.
[[nodiscard]] bool needs_system_decoder(std::string_view file_name);

// Three frame fingerprints and the file's record; none when the length is not a finite positive
// number, a frame cannot be grabbed or fingerprinted (a shorter side under 256 pixels), or the
// metadata cannot be read. Stops at the first frame that fails. Blocks on the file.
[[nodiscard]] std::optional<VideoFingerprint> video_fingerprint(const std::filesystem::path& path);

// Whether `candidate` shows the same footage as `head`: the same non-zero frame count, lengths
// within 2 %, and every frame pair similar under threshold `t`, checked in that order.
[[nodiscard]] bool videos_match(const VideoFingerprint& head, const VideoFingerprint& candidate, std::uint32_t t);

// The greedy grouping of pictures (see group_greedy) with videos_match as the test.
[[nodiscard]] std::vector<SimilarVideoGroup> group_similar_videos(std::vector<VideoFingerprint> entries, std::uint32_t t);

}  // namespace brisklane::media
