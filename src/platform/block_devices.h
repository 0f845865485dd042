#pragma once  // src/platform/block_devices.h: what the kernel knows about the disk behind a mounted file system

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::platform {

// The kernel's facts about one block device, taken from the whole disk it belongs to (a
// partition reports its disk's facts).
struct BlockDeviceFacts {
    bool is_loop = false;          // a loop device: a file attached as a disk (a mounted disk image)
    bool is_virtual = false;       // no hardware behind it (device mapper, RAID, zram, nbd, ...)
    bool removable_media = false;  // the disk says its medium can be taken out, or it is an SD/MMC card
    bool on_external_bus = false;  // attached through USB or FireWire
};

// The facts of the block device numbered `device` ("major:minor"), read from
// `<sys_root>/dev/block/<device>`. A device stacked on exactly one other device (an encrypted
// or mapped partition) reports the facts of the device below it, so an encrypted USB stick is
// still a USB stick. Nothing when the kernel has no block device of that number: network and
// in-memory file systems have none. Blocking (reads sysfs); any thread.
[[nodiscard]] std::optional<BlockDeviceFacts> block_device_facts(const std::filesystem::path& sys_root,
                                                                 std::string_view device);

// The device number ("major:minor") that a block device file names, or nothing when `path` is not
// a block device (a share "server:/export", "tmpfs", a regular file). Links are followed, as the
// kernel does for a mount's source. Blocking.
[[nodiscard]] std::optional<std::string> block_device_number(const std::filesystem::path& path);

}  // namespace brisklane::platform
