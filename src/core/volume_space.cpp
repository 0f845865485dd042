#include "core/volume_space.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "core/byte_sum.h"
#include "core/json.h"
#include "platform/os_error.h"

namespace brisklane::core {

void to_json(Json& out, const VolumeSpace& space)
{
    out = Json::object();
    out["total_bytes"] = space.total_bytes;
    out["used_bytes"] = space.used_bytes;
    out["free_bytes"] = space.free_bytes;
    out["purgeable_bytes"] = space.purgeable_bytes;
    out["available_bytes"] = space.available_bytes;
}

VolumeSpace volume_space_from(const VolumeStats& stats, std::optional<std::int64_t> important_capacity)
{
    const std::uint64_t block = stats.fragment_size != 0 ? stats.fragment_size : stats.block_size;
    VolumeSpace space;
    space.total_bytes = saturating_mul(stats.blocks, block);
    space.free_bytes = saturating_mul(stats.blocks_available, block);

    const std::uint64_t capacity = important_capacity && *important_capacity > 0
        ? static_cast<std::uint64_t>(*important_capacity)
        : space.free_bytes;
    space.available_bytes = capacity < space.free_bytes
        ? space.free_bytes
        : std::min(capacity, std::max(space.total_bytes, space.free_bytes));
    space.used_bytes = saturating_sub(space.total_bytes, space.available_bytes);
    space.purgeable_bytes = space.available_bytes - space.free_bytes;
    return space;
}

std::expected<VolumeSpace, std::string> volume_free_space(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos)
        return std::unexpected("Path contains an interior NUL byte: " + text);

    struct statvfs st{};
    if (::statvfs(text.c_str(), &st) != 0)
        return std::unexpected("statvfs failed for '" + text + "': " + platform::os_error_text(errno));

    const VolumeStats stats{st.f_frsize, st.f_bsize, st.f_blocks, st.f_bavail};
    // Linux keeps no purgeable space that the system frees on request (the page cache is
    // already outside the used blocks), so there is no capacity for important use beyond
    // the free blocks: available equals free and purgeable is 0.
    return volume_space_from(stats, std::nullopt);
}

}  // namespace brisklane::core
