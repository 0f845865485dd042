#pragma once  // src/platform/mounts.h: the kernel's table of mounted volumes and their per-user Trash folders

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::platform {

struct MountedVolume {
    std::string mount_path;
    std::string fs_type;      // as the kernel names it: "ext4", "nfs4", "fuse.sshfs"
    bool is_boot = false;     // mounted at "/"
    bool is_network = false;  // a network file system (NFS, SMB/CIFS, SSHFS, WebDAV, 9P)
    std::string source;       // the device or share mounted ("/dev/sdb1", "server:/export"); may be empty
    std::string device;       // "major:minor": the device number that files on this mount report
};

// True when `fs_type`, with ASCII letter case ignored, is a network file system (the types that
// set `MountedVolume::is_network`).
[[nodiscard]] bool is_network_fs_type(std::string_view fs_type);

// Decodes one field of the mount table. A backslash starts a three-digit octal escape (a blank
// is \040, a backslash \134); a backslash without three octal digits after it fails the call.
[[nodiscard]] std::expected<std::string, std::string> decode_mount_field(std::string_view field);

// The volumes of one mountinfo text, in table order. Pseudo file systems (proc, sysfs, cgroup,
// overlay, ...) are left out, as are lines that do not parse. When one
// mount point is mounted over several times, only the last (visible) mount is kept, at the
// position of the first.
[[nodiscard]] std::vector<MountedVolume> parse_mountinfo(std::string_view text);

// Reads `<proc_root>/self/mountinfo`; an unreadable table gives an empty list. Blocking.
[[nodiscard]] std::vector<MountedVolume> list_mounted_volumes(const std::filesystem::path& proc_root = "/proc");

// The Trash folders that belong to user `uid` on the volumes mounted at `volume_paths`, in that
// order. Per volume, in this order:
//  - `<mount>/.Trashes/<uid>`, the layout of the desktop's own volumes: `.Trashes` a folder and
//    `<uid>` a folder of `uid`, both as read without following links;
//  - the `files` folder of each Trash of the volume that the move to the Trash would take
//    (freedesktop_trash.h, volume_trash_roots): `<mount>/.Trash/<uid>` inside a sticky
//    `.Trash`, then `<mount>/.Trash-<uid>`, each a private folder of `uid`, no link.
// These folders are emptied for good, so a folder planted by someone else is never trusted.
// Never fails: missing or unreadable folders are left out. Blocking.
[[nodiscard]] std::vector<std::filesystem::path> trash_dirs_on(const std::vector<std::filesystem::path>& volume_paths,
                                                               uid_t uid);

}  // namespace brisklane::platform
