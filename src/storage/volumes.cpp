#include "storage/volumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "platform/gio_volumes.h"
#include "platform/dir_walk.h"
#include "platform/mounts.h"
#include "safety/trash.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFallbackBootName = "Macintosh HD";

// The device of the home Trash (of the home folder while there is none yet), whose volume's
// items go to the home Trash rather than to a Trash of their own volume.
std::optional<dev_t> home_trash_device()
{
    for (const auto& folder : {safety::home_trash_dir(), core::home_dir()}) {
        struct stat st {};
        if (folder && ::stat(folder->c_str(), &st) == 0)
            return st.st_dev;
    }
    return std::nullopt;
}

bool is_component(std::string_view text)
{
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos;
}

// The components of `path` below `root` when there are exactly `depth` of them, each a real
// component; nothing otherwise. The mount table writes mount points absolute and normalised.
std::optional<std::string_view> name_below(std::string_view path, const fs::path& root, int depth)
{
    const std::string& prefix = root.native();
    if (prefix.empty() || !path.starts_with(prefix) || path.size() <= prefix.size()
        || (prefix.back() != '/' && path[prefix.size()] != '/'))
        return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    if (rest.front() == '/')
        rest.remove_prefix(1);
    for (int level = 1; level < depth; ++level) {
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || !is_component(rest.substr(0, slash)))
            return std::nullopt;
        rest.remove_prefix(slash + 1);
    }
    if (!is_component(rest))
        return std::nullopt;
    return rest;
}

// The volume's name when the mount point is a volume folder of `sources`.
std::optional<std::string> volume_name(std::string_view mount_path, const VolumeSources& sources)
{
    for (const auto& root : sources.volume_roots)
        if (auto name = name_below(mount_path, root, 1))
            return std::string(*name);
    for (const auto& root : sources.user_volume_roots)
        if (auto name = name_below(mount_path, root, 2))
            return std::string(*name);
    return std::nullopt;
}

// The device of the folder `path` leads to (links followed); nothing when it is no folder.
std::optional<dev_t> folder_device(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return st.st_dev;
}

bool is_folder(const std::string& path)
{
    return folder_device(path).has_value();
}

const platform::MountedVolume* root_mount(const std::vector<platform::MountedVolume>& mounts)
{
    const auto found = std::find_if(mounts.begin(), mounts.end(), [](const auto& m) { return m.is_boot; });
    return found == mounts.end() ? nullptr : &*found;
}

// udev writes a label's unsafe bytes (a blank, a slash) as "\xNN" in the link's name.
std::string decode_label(std::string_view link_name)
{
    std::string out;
    for (std::size_t i = 0; i < link_name.size(); ++i) {
        if (link_name.substr(i, 2) == "\\x" && i + 3 < link_name.size() && core::hex_digit_value(link_name[i + 2]) >= 0
            && core::hex_digit_value(link_name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(core::hex_digit_value(link_name[i + 2]) * 16 + core::hex_digit_value(link_name[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(link_name[i]);
    }
    return out;
}

// The label whose link leads to `device`, both resolved to their final names.
std::optional<std::string> label_of(const std::string& device, const fs::path& labels_root)
{
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    if (ec)
        return std::nullopt;
    for (fs::directory_iterator it(labels_root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        const fs::path leads_to = fs::canonical(it->path(), link_ec);
        if (!link_ec && leads_to == target)
            return core::lossy_utf8(decode_label(it->path().filename().native()));
    }
    return std::nullopt;
}

std::string boot_name_from(const std::vector<platform::MountedVolume>& mounts, const VolumeSources& sources)
{
    const auto* root = root_mount(mounts);
    if (root == nullptr || root->source.empty())
        return std::string(kFallbackBootName);
    return label_of(root->source, sources.labels_root).value_or(std::string(kFallbackBootName));
}

std::vector<VolumeInfo> network_volumes_from(const std::vector<platform::MountedVolume>& mounts,
                                             const VolumeSources& sources)
{
    std::vector<VolumeInfo> shares;
    for (const auto& mount : mounts) {
        if (mount.is_boot || !mount.is_network)
            continue;
        if (auto name = volume_name(mount.mount_path, sources))
            shares.push_back(VolumeInfo{.name = std::move(*name), .path = mount.mount_path,
                                        .is_network = true});
    }
    std::stable_sort(shares.begin(), shares.end(),
                     [](const VolumeInfo& a, const VolumeInfo& b) { return a.name < b.name; });
    return shares;
}

std::optional<core::VolumeSpace> usage_of(const fs::path& path)
{
    auto space = core::volume_free_space(path);
    if (!space)
        return std::nullopt;
    return *space;
}

bool is_described_external(const platform::MountedVolume& mount, const VolumeSources& sources)
{
    auto answer = diskutil_output({"info", "-plist", mount.mount_path}, sources.disk_tool_limit_secs);
    const auto facts = answer ? parse_volume_facts(*answer) : std::nullopt;
    return facts && is_listed_external(*facts);
}

// Where the disk tool exists it decides about each mount in the volume folders.
std::vector<VolumeInfo> described_externals(const std::vector<platform::MountedVolume>& mounts,
                                            const VolumeSources& sources)
{
    const auto* root = root_mount(mounts);
    std::vector<VolumeInfo> externals;
    for (const auto& mount : mounts) {
        if (mount.is_boot || mount.is_network)
            continue;
        auto name = volume_name(mount.mount_path, sources);
        if (!name || !is_folder(mount.mount_path))
            continue;
        if (root != nullptr && mount.device == root->device)
            continue;  // the boot volume's file system seen again, as a bind mount
        if (!is_described_external(mount, sources))
            continue;
        externals.push_back(VolumeInfo{.name = std::move(*name), .path = mount.mount_path,
                                       .usage = usage_of(mount.mount_path)});
    }
    return externals;
}

bool is_block_device(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::string mount_name(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Elsewhere the volumes are the disks among the mounts the desktop's file manager shows (GIO):
// sticks, cards, disks and opened disk images alike. A memory file system or a FUSE share has no
// block device behind it: nothing to eject and no disk to hold a Trash.
std::vector<VolumeInfo> shown_externals()
{
    const auto root_device = folder_device("/");
    std::vector<VolumeInfo> externals;
    for (const auto& mount : platform::shown_mounts()) {
        if (platform::is_network_fs_type(mount.fs_type) || !is_block_device(mount.device_path))
            continue;
        const auto device = folder_device(mount.mount_path);
        if (!device || (root_device && *device == *root_device))
            continue;  // not a folder, or the boot volume's file system seen again (a bind mount)
        std::string path = mount.mount_path;
        if (std::any_of(externals.begin(), externals.end(), [&](const VolumeInfo& v) { return v.path == path; }))
            continue;  // mounted over again: one volume
        externals.push_back(VolumeInfo{.name = mount_name(mount.mount_path), .path = std::move(path),
                                       .usage = usage_of(mount.mount_path)});
    }
    return externals;
}

std::vector<VolumeInfo> external_volumes_from(const std::vector<platform::MountedVolume>& mounts,
                                              const VolumeSources& sources)
{
    return has_diskutil() ? described_externals(mounts, sources) : shown_externals();
}

}  // namespace

DiskSpace disk_space(const core::VolumeSpace& space)
{
    return DiskSpace{.total = space.total_bytes, .used = space.used_bytes, .available = space.free_bytes,
                     .purgeable = space.purgeable_bytes, .finder_available = space.available_bytes};
}

void to_json(core::Json& out, const DiskSpace& space)
{
    out = core::Json::object();
    out["total"] = space.total;
    out["used"] = space.used;
    out["available"] = space.available;
    out["purgeable"] = space.purgeable;
    out["finder_available"] = space.finder_available;
}

void to_json(core::Json& out, const VolumeInfo& volume)
{
    out = core::Json::object();
    out["name"] = core::wire_path(volume.name);
    out["path"] = core::wire_path(volume.path);
    out["is_boot"] = volume.is_boot;
    out["usage"] = volume.usage ? core::Json(disk_space(*volume.usage)) : core::Json();
    out["is_network"] = volume.is_network;
}

std::string boot_volume_name(const VolumeSources& sources)
{
    return boot_name_from(platform::list_mounted_volumes(sources.proc_root), sources);
}

std::vector<VolumeInfo> network_volume_mounts(const VolumeSources& sources)
{
    return network_volumes_from(platform::list_mounted_volumes(sources.proc_root), sources);
}

std::vector<VolumeInfo> list_mounted_volumes(const VolumeSources& sources)
{
    // One read of the table serves every step, so the list describes one moment.
    const auto mounts = platform::list_mounted_volumes(sources.proc_root);
    std::vector<VolumeInfo> volumes{VolumeInfo{.name = boot_name_from(mounts, sources), .path = "/",
                                               .is_boot = true, .usage = usage_of("/")}};
    auto externals = external_volumes_from(mounts, sources);
    auto shares = network_volumes_from(mounts, sources);
    volumes.insert(volumes.end(), std::make_move_iterator(externals.begin()), std::make_move_iterator(externals.end()));
    volumes.insert(volumes.end(), std::make_move_iterator(shares.begin()), std::make_move_iterator(shares.end()));
    return volumes;
}

std::vector<ExternalVolume> external_volumes(const VolumeSources& sources)
{
    std::vector<ExternalVolume> externals;
    for (auto& volume : list_mounted_volumes(sources))
        if (!volume.is_boot && !volume.is_network)
            externals.push_back(ExternalVolume{std::move(volume.name), std::move(volume.path)});
    return externals;
}

std::vector<std::filesystem::path> volume_trash_dirs(const VolumeSources& sources)
{
    std::vector<fs::path> paths;
    for (const auto& volume : external_volumes(sources))
        paths.emplace_back(volume.path);
    // The move to the Trash sends an item of any volume but the home Trash's to that volume's own
    // Trash, a memory volume's included, so each mounted file system's Trash is listed too.
    const std::optional<dev_t> home_device = home_trash_device();
    for (const auto& mount : platform::list_mounted_volumes(sources.proc_root)) {
        struct stat st {};
        if (::stat(mount.mount_path.c_str(), &st) == 0 && st.st_dev != home_device)
            paths.emplace_back(mount.mount_path);
    }
    // A volume mounted at two places (a bind mount, a volume that is also external) holds one Trash.
    std::vector<fs::path> dirs;
    std::set<platform::FileIdentity> seen;
    for (fs::path& dir : platform::trash_dirs_on(paths, ::getuid())) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && seen.insert(platform::identity_of(st)).second)
            dirs.push_back(std::move(dir));
    }
    return dirs;
}

bool is_listed_external_volume(std::string_view path, const VolumeSources& sources)
{
    const auto volumes = list_mounted_volumes(sources);
    return std::any_of(volumes.begin(), volumes.end(), [&](const VolumeInfo& volume) {
        return !volume.is_boot && !volume.is_network && volume.path == path;
    });
}

std::expected<double, std::string> free_percent(const core::VolumeSpace& space)
{
    if (space.total_bytes == 0)
        return std::unexpected("Boot volume capacity is 0");
    return static_cast<double>(space.available_bytes) / static_cast<double>(space.total_bytes) * 100.0;
}

}  // namespace brisklane::storage
