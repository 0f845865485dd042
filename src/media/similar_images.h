#pragma once  // src/media/similar_images.h: perceptual fingerprints of pictures and their grouping

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace brisklane::media {

// A decoded picture: `channels` samples per pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA),
// rows from the top, no padding. Every sample vector holds width x height x channels values.
struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<float>> samples;
    std::shared_ptr<void> memory_lease;  // the picture's share of the decode budget, held while it lives
};

struct ImageFingerprint {
    float aspect = 1.0F;  // width / height, each side at least 1
    std::uint64_t ahash = 0;
    std::uint64_t dhash = 0;
    std::array<std::uint64_t, 4> dhash256{};  // bit k lives in word k / 64
    std::array<std::uint8_t, 192> colour{};  // 8 x 8 RGB, row by row from the top left
};

// Path and name are bytes, written in their wire form (core/wire_path.h).
struct SimilarImageFile {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // whole seconds since 1970; none before it
};
void to_json(nlohmann::ordered_json& out, const SimilarImageFile& file);

// One group of similar files: the proposed keeper and the others, largest first.
template <class File>
struct SimilarGroupOf {
    File original;
    std::vector<File> similar;
    std::uint64_t wasted_space = 0;  // sizes of `similar` only; what removing them frees once a scan is done
};
template <class File>
void to_json(nlohmann::ordered_json& out, const SimilarGroupOf<File>& group)
{
    out = nlohmann::ordered_json::object();
    out["original"] = group.original;
    out["similar"] = group.similar;
    out["wasted_space"] = group.wasted_space;
}
using SimilarGroup = SimilarGroupOf<SimilarImageFile>;

struct SimilarImageEntry {
    SimilarImageFile file;
    ImageFingerprint fingerprint;
};

// The picture reduced to `out_width` x `out_height` for every channel with the separable
// triangle filter (heights first), samples not yet rounded. Exposed for its tests.
[[nodiscard]] std::vector<float> resample(const std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t out_width, std::uint32_t out_height);

// The fingerprint of a decoded picture; none when its shorter side is under 256 pixels or the
// raster's samples do not fill its dimensions.
[[nodiscard]] std::optional<ImageFingerprint> image_fingerprint(const Raster& picture);

// Whether two fingerprints are similar under threshold `t` (callers pass 2..12). The cheap tests
// run first: aspect, detail, then the distances.
[[nodiscard]] bool fingerprints_match(const ImageFingerprint& a, const ImageFingerprint& b, std::uint32_t t) noexcept;

// The threshold a scan groups with: absent gives 5, and the value is clamped to 2..12.
[[nodiscard]] std::uint32_t similarity_threshold(std::optional<std::uint32_t> requested) noexcept;

// Greedy grouping shared by pictures and videos: entries sorted by size, largest first (stable);
// each unused entry in turn becomes a head and takes every later unused entry that `match`es it.
// Members are compared with their head only. Groups come largest waste first (stable).
template <class Entry, class Match>
[[nodiscard]] auto group_greedy(std::vector<Entry> entries, Match match)
{
    using File = decltype(entries.front().file);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.file.size > b.file.size; });
    std::vector<bool> used(entries.size(), false);
    std::vector<SimilarGroupOf<File>> groups;
    for (std::size_t head = 0; head < entries.size(); ++head) {
        if (used[head])
            continue;
        used[head] = true;
        SimilarGroupOf<File> group{entries[head].file, {}, 0};
        for (std::size_t other = head + 1; other < entries.size(); ++other) {
            if (used[other] || !match(entries[head], entries[other]))
                continue;
            used[other] = true;
            group.wasted_space += entries[other].file.size;
            group.similar.push_back(std::move(entries[other].file));
        }
        if (!group.similar.empty())
            groups.push_back(std::move(group));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.wasted_space > b.wasted_space; });
    return groups;
}

[[nodiscard]] std::vector<SimilarGroup> group_similar_images(std::vector<SimilarImageEntry> entries, std::uint32_t t);

}  // namespace brisklane::media
