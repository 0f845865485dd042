#pragma once  // src/core/volume_space.h: the space figures of the volume that holds a path

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::core {

// Byte counts. Invariants: free_bytes <= available_bytes; available_bytes <= max(total_bytes,
// free_bytes); used_bytes + available_bytes == total_bytes whenever available_bytes <= total_bytes.
struct VolumeSpace {
    std::uint64_t total_bytes = 0;      // the volume's size
    std::uint64_t used_bytes = 0;       // total_bytes - available_bytes, 0 when that is negative
    std::uint64_t free_bytes = 0;       // free for an unprivileged user right now
    std::uint64_t purgeable_bytes = 0;  // available_bytes - free_bytes: space the system can reclaim on demand
    std::uint64_t available_bytes = 0;  // available for important use
};

// {"total_bytes":…,"used_bytes":…,"free_bytes":…,"purgeable_bytes":…,"available_bytes":…}
void to_json(nlohmann::ordered_json& out, const VolumeSpace& space);

// The file-system statistics the figures are made of, as statvfs reports them.
struct VolumeStats {
    std::uint64_t fragment_size = 0;     // f_frsize; 0 on some file systems
    std::uint64_t block_size = 0;        // f_bsize, used when f_frsize is 0
    std::uint64_t blocks = 0;            // f_blocks, the volume's size in fragments
    std::uint64_t blocks_available = 0;  // f_bavail: free blocks open to unprivileged users
};

// The figures from `stats` and the capacity for important use, when the system offers one
// (bytes; nothing, 0 or negative means "use the free space"). A capacity below the free space
// is raised to it; one above max(total, free) is cut to that. Products saturate. Pure.
[[nodiscard]] VolumeSpace volume_space_from(const VolumeStats& stats, std::optional<std::int64_t> important_capacity);

// The space of the volume that holds `path` (any existing path on it). Linux has no figure for
// space reclaimable on demand, so available equals free and purgeable is 0. Blocks for one
// file-system query; any thread. Fails with "Path contains an interior NUL byte: <path>" or
// "statvfs failed for '<path>': <os error text>".
[[nodiscard]] std::expected<VolumeSpace, std::string> volume_free_space(const std::filesystem::path& path);

}  // namespace brisklane::core
