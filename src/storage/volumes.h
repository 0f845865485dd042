#pragma once  // src/storage/volumes.h: the volumes the application knows about and their space
// The boot volume, the external disks and the network shares. Linux has no /Volumes folder.
// Where the system has the disk tool, the candidates are the mounts one level below the volume
// folders (/media/<name>, /mnt/<name>) or two below the per-user ones
// (/media/<user>/<name>, /run/media/<user>/<name>) and the tool says which are external disks.
// Without it (Linux) the external volumes are the mounts the desktop's file manager shows,
// through GIO (platform/gio_volumes.h): a USB stick, a card, an opened disk image or ISO alike
// (docs/volumes.md). Network shares come from the kernel's mount table in the volume folders.
// Every function here is stateless and looks at the system again on each call; all of them
// block on file-system reads (and on the disk tool, within its time limit) and belong on the
// blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/volume_space.h"
#include "storage/diskutil.h"

namespace brisklane::storage {

// One volume. Texts taken from the file system are UTF-8 with invalid bytes replaced.
// The name and the path are bytes, written in their wire form (core/wire_path.h).
struct VolumeInfo {
    std::string name;                       // the mount point's last component; the boot volume's label
    std::string path;                       // the mount point: "/" for the boot volume
    bool is_boot = false;                   // true only for the volume mounted at "/"
    std::optional<core::VolumeSpace> usage;  // absent for network shares and when the space query fails
    bool is_network = false;                // true only for network shares
};

// The page's form of a VolumeSpace. Its names differ from the record's on purpose: the page
// calls the free blocks "available" and the capacity for important use "finder_available".
struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t available = 0;         // VolumeSpace::free_bytes
    std::uint64_t purgeable = 0;
    std::uint64_t finder_available = 0;  // VolumeSpace::available_bytes
};

[[nodiscard]] DiskSpace disk_space(const core::VolumeSpace& space);

// {"total":…,"used":…,"available":…,"purgeable":…,"finder_available":…}
void to_json(nlohmann::ordered_json& out, const DiskSpace& space);
// {"name":…,"path":…,"is_boot":…,"usage":DiskSpace or null,"is_network":…}
void to_json(nlohmann::ordered_json& out, const VolumeInfo& volume);

// One external volume, for callers that need only where it is.
struct ExternalVolume {
    std::string name;
    std::string path;
};

// Where the volumes of this machine are read from; tests point every member at fixtures.
struct VolumeSources {
    // The mount table is <proc_root>/self/mountinfo. GIO always reads the process's own table, so
    // without the disk tool the external volumes come from the real one whatever this says.
    std::filesystem::path proc_root = "/proc";
    // The links udev names after file-system labels, each pointing at the device it names.
    std::filesystem::path labels_root = "/dev/disk/by-label";
    // Folders whose direct entries are volumes: /media/<name>, /mnt/<name>.
    std::vector<std::filesystem::path> volume_roots = {"/media", "/mnt"};
    // Folders with one folder per user whose direct entries are volumes:
    // /media/<user>/<name> (udisks on Debian), /run/media/<user>/<name> (udisks elsewhere).
    std::vector<std::filesystem::path> user_volume_roots = {"/media", "/run/media"};
    std::uint32_t disk_tool_limit_secs = kDiskutilQueryLimitSecs;  // per question to the disk tool
};

// The boot volume's name: the label of the file system mounted at "/" (the first entry of
// `labels_root`, in listing order, that leads to the device the mount table names for "/"),
// or "Macintosh HD" when the mount table has no "/" or no label leads to its device.
// Never fails.
[[nodiscard]] std::string boot_volume_name(const VolumeSources& sources = {});

// The network shares mounted as volumes, sorted by name (bytes compared, a shorter name first
// on a common prefix; equal names in mount-table order). Each has is_network true, is_boot
// false and no usage. The file-system type counts with ASCII case ignored. Never fails: an
// unreadable mount table gives an empty list.
[[nodiscard]] std::vector<VolumeInfo> network_volume_mounts(const VolumeSources& sources = {});

// The boot volume first (usage from volume_free_space("/")), then the external volumes in
// mount-table order, then network_volume_mounts. Where the system has the disk tool, a candidate
// mount of the volume folders is left out when it is a network share, is not a folder when read
// following links, holds the file system mounted at "/" again (the same device number in the
// mount table: a bind mount), or is not external by "diskutil info -plist <path>" (a tool that
// fails, runs past `disk_tool_limit_secs` or answers something unparsable drops that volume).
// Without it, the external volumes are platform::shown_mounts less network file systems, mounts
// with no block device behind them (a memory file system, a FUSE share), mounts that are not
// folders when read following links and mounts on the device of "/" (a bind mount of the boot
// volume); a mount point mounted over again counts once; the name is the mount point's last
// component. Never fails: what cannot be read shortens the list or leaves usage absent.
[[nodiscard]] std::vector<VolumeInfo> list_mounted_volumes(const VolumeSources& sources = {});

// The external volumes of list_mounted_volumes, in its order. Never fails.
[[nodiscard]] std::vector<ExternalVolume> external_volumes(const VolumeSources& sources = {});

// The user's own Trash folders on the other volumes (platform::trash_dirs_on with the process's
// real user id): those of the external volumes of list_mounted_volumes, in its order, then the
// Trash of every other file system of the mount table that is not on the home Trash's device,
// which is where the move to the Trash puts an item of that volume (a memory volume in the home
// included), each folder once. Never fails.
[[nodiscard]] std::vector<std::filesystem::path> volume_trash_dirs(const VolumeSources& sources = {});

// Whether `path` is, byte for byte (no normalising: a trailing slash does not match), the path of
// an external volume of a fresh list_mounted_volumes.
[[nodiscard]] bool is_listed_external_volume(std::string_view path, const VolumeSources& sources = {});

// The boot gauge's figure: available bytes (the capacity for important use, not the free
// blocks) as a percentage of the total, unrounded. Fails with "Boot volume capacity is 0".
[[nodiscard]] std::expected<double, std::string> free_percent(const core::VolumeSpace& space);

}  // namespace brisklane::storage
