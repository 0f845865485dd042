#pragma once  // src/platform/gio_volumes.h: the mounts the desktop's file manager shows, and ejecting one
// Both go through GIO, so a Linux user sees here the disks, sticks and opened disk images their
// file manager shows, and an ejection does what the file manager's eject button does: through
// the disk service where the session has one, through the system's umount otherwise.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace brisklane::platform {

// One mount of the current mount table that GIO would show the user.
struct ShownMount {
    std::string mount_path;  // the bytes of the mount table, unescaped
    std::string fs_type;     // as the kernel names it: "ext4", "vfat", "iso9660"
    std::string device_path;  // what is mounted: "/dev/sdb1", "/dev/loop0", "tmpfs", "server:/share"
};

// The mounts GIO shows (g_unix_mount_guess_should_display over g_unix_mounts_get), in mount-table
// order: file systems mounted below /media, below /run/media/<user> (any user when run as root)
// or below the home folder, none inside a folder whose name starts with a dot and none the user
// cannot enter; never "/", system folders or pseudo file systems. GIO reads
// /proc/self/mountinfo, so the calling process's mount namespace is what is described. Needs no
// session bus and no main loop. Never fails: an unreadable table gives an empty list. Blocking.
[[nodiscard]] std::vector<ShownMount> shown_mounts();

// Ejects the file system mounted at `mount_path` (byte for byte a mount point) through GIO's
// mount object for it: g_mount_eject_with_operation where the disk service can eject it (the
// drive is then powered off), g_mount_unmount_with_operation otherwise. GIO's own mount objects,
// used where no disk service answers, are always unmounted: their ejection runs eject(1), which
// most systems lack and whose absence GIO treats as fatal to the process. Waits at most
// `limit_secs`. Fails with "Could not eject <mount_path>: <GIO's reason>" (for a busy volume,
// umount's own "target is busy" sentence), "<mount_path> is not a mount point" or "Ejecting
// <mount_path> did not finish within <limit_secs> seconds". Blocking; safe from any thread (it
// runs its own GLib main context on the calling thread).
[[nodiscard]] std::expected<void, std::string> eject_mount(const std::string& mount_path, std::uint32_t limit_secs);

}  // namespace brisklane::platform
