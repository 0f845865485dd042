#pragma once  // tests/support/fake_sysfs.h: hand-made kernel views of disks: a sysfs tree of block devices and a mount table

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace brisklane::testing_support {

// A sysfs root laid out as the kernel lays it out: each device folder below devices/,
// partitions inside their disk's folder, and dev/block/<major:minor> links to them. `where` is
// the device folder's path below devices/, as the real tree has it
// ("pci0000:00/0000:00:14.0/usb2/2-1/.../block/sdb").
class FakeSysfs {
public:
    FakeSysfs() = default;

    const std::filesystem::path& root() const noexcept { return dir_.path(); }

    // A whole disk whose "removable" file says `removable`.
    void add_disk(const std::string& number, const std::string& where, bool removable = false) const;
    // A partition inside the disk folder that `where` starts with.
    void add_partition(const std::string& number, const std::string& where) const;
    // A virtual device (devices/virtual/block/<name>) stacked on the device folder `lower_where`.
    void add_stacked(const std::string& number, const std::string& name, const std::string& lower_where) const;

private:
    void link(const std::string& number, const std::string& where) const;

    TempDir dir_;
};

// Where the fixtures' devices usually sit.
inline constexpr const char* kUsbDiskSdb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
inline constexpr const char* kSataDiskSda = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";

// Writes `text`, in the kernel's mountinfo format, to `root`/proc/self/mountinfo with every "@"
// replaced by `root` (blanks escaped as the kernel escapes them), so fixture lines can name
// folders inside the fixture. Pass `root`/proc as the proc root.
void write_fixture_mountinfo(const std::filesystem::path& root, std::string_view text);

}  // namespace brisklane::testing_support
