#pragma once  // src/media/similar_scan.h: the similar-image and similar-video scans

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/similar_images.h"
#include "media/similar_videos.h"

namespace brisklane::media {

// The payload of "similar://progress".
struct SimilarProgress {
    std::string kind;   // "images" or "videos"
    std::string phase;  // "crawling", "hashing" or "done"
    std::string label;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t elapsed_ms = 0;
};
void to_json(nlohmann::ordered_json& out, const SimilarProgress& progress);

struct SimilarScanRequest {
    std::vector<std::string> paths;  // none or only blank ones: "/"
    std::optional<std::uint32_t> threshold;
    std::optional<std::string> scan_id;  // for cancel_scan
    std::function<void(const SimilarProgress&)> on_progress;  // may be empty; called from any thread
    std::string system_root = "/";  // where the excluded system locations lie (tests move it)
};

// The 38 folder names neither scan enters.
[[nodiscard]] const std::vector<std::string>& similar_scan_skip_names();

// Whether a collected file is a candidate: an image extension the scans know (HEIC and the like
// included) and at least 100 KiB, or a video extension and at least 1 MiB.
[[nodiscard]] bool is_image_candidate(std::string_view path, std::uint64_t size);
[[nodiscard]] bool is_video_candidate(std::string_view path, std::uint64_t size);

// Decodes one picture (the built-in decoders first, the system converter second; the other way
// round for HEIC, HEIF and AVIF) and fingerprints it; none when neither works, the picture is too
// small or its metadata cannot be read.
[[nodiscard]] std::optional<SimilarImageEntry> load_image_for_fingerprint(const std::filesystem::path& path);

// Walks the folders, fingerprints the candidates in parallel, groups them, leaves protected files
// out and records the groups for the last-copy check. A cancelled scan answers no groups and
// leaves the recorded groups as they were. Fails with "Image hashing failed: {}" ("Video
// signaturing failed: {}") when fingerprinting itself fails. Blocks until done.
[[nodiscard]] std::expected<std::vector<SimilarGroup>, std::string> scan_similar_images(const SimilarScanRequest& request);
[[nodiscard]] std::expected<std::vector<SimilarVideoGroup>, std::string> scan_similar_videos(const SimilarScanRequest& request);

// Removes protected files from the groups: a group keeps its first unprotected file as the
// original and needs two files left; the waste becomes what removing the similar files frees
// (storage::freed_by_removing: a file that keeps a name elsewhere frees nothing, each file
// counts once) and the groups are sorted again. Blocking: reads each member's status.
template <class File>
[[nodiscard]] std::vector<SimilarGroupOf<File>> drop_protected_similar(std::vector<SimilarGroupOf<File>> groups);

}  // namespace brisklane::media
