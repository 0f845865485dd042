/*
 * Turns a video into three frame fingerprints plus its file record, and finds videos that look
 * alike by them. video_fingerprint builds one entry per file, and group_similar_videos passes the
 * entries to the shared greedy grouping with videos_match as its test. The two name checks look at
 * the extension alone and do not open the file.
 */
#include "media/similar_videos.h"

#include <algorithm>
#include <cmath>

#include "core/wire_path.h"
#include "media/image_decoders.h"
#include "media/media_file.h"
#include "media/video_frames.h"

namespace brisklane::media {

void to_json(nlohmann::ordered_json& out, const SimilarVideoFile& file)
{
    // The ordered object keeps insertion order, so modified goes in as null to hold its place
    // before duration; the assignment below replaces the value without moving the key.
    out = {{"path", core::wire_path(file.path)}, {"name", core::wire_path(file.name)}, {"size", file.size}, {"modified", nullptr},
           {"duration", file.duration}};
    if (file.modified)
        out["modified"] = *file.modified;
}

bool is_video_file(std::string_view file_name)
{
    const std::string extension = lowercase_extension(file_name);
    return extension == "mp4" || extension == "mov" || extension == "m4v";
}

bool needs_system_decoder(std::string_view file_name)
{
    const std::string extension = lowercase_extension(file_name);
    return extension == "heic" || extension == "heif" || extension == "avif";
}

std::optional<VideoFingerprint> video_fingerprint(const std::filesystem::path& path)
{
    const auto duration = video_duration(path);
    if (!duration || !std::isfinite(*duration) || *duration <= 0)
        return std::nullopt;
    VideoFingerprint print;
    // A 60 s video is sampled at 6, 30 and 54 s. The order matters, because videos_match compares
    // frames index by index.
    for (const double share : {0.1, 0.5, 0.9}) {
        const auto frame = grab_video_frame(path, share * *duration);
        if (!frame)
            return std::nullopt;
        const auto frame_print = image_fingerprint(*frame);
        if (!frame_print)
            return std::nullopt;
        print.frames.push_back(*frame_print);
    }
    const auto record = media_file_record(path);
    if (!record)
        return std::nullopt;
    print.file = {record->path, record->name, record->size, record->modified, *duration};
    print.duration = *duration;
    return print;
}

bool videos_match(const VideoFingerprint& head, const VideoFingerprint& candidate, std::uint32_t t)
{
    if (head.frames.empty() || head.frames.size() != candidate.frames.size())
        return false;
    // The floor keeps the division away from zero. Lengths of 100 s and 101 s give 1.01 and pass;
    // 100 s and 103 s give 1.03 and are refused before a frame is compared.
    const double a = std::max(head.duration, 0.0001), b = std::max(candidate.duration, 0.0001);
    if (std::max(a, b) / std::min(a, b) > 1.02)
        return false;
    for (std::size_t i = 0; i < head.frames.size(); ++i)
        if (!fingerprints_match(head.frames[i], candidate.frames[i], t))
            return false;
    return true;
}

std::vector<SimilarVideoGroup> group_similar_videos(std::vector<VideoFingerprint> entries, std::uint32_t t)
{
    return group_greedy(std::move(entries),
                        [t](const VideoFingerprint& head, const VideoFingerprint& candidate) { return videos_match(head, candidate, t); });
}

}  // namespace brisklane::media
