/*
 * Checks what is learned about the disk behind a device number, and how a path is turned into such
 * a number. The facts are read from a fake sysfs tree that fill_sys_tree builds anew for each
 * case, so they do not depend on the machine. The number lookup is instead compared with the real
 * /sys/block and /dev.
 */
#include "platform/block_devices.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/fake_sysfs.h"
#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

using testing_support::kSataDiskSda;
using testing_support::kUsbDiskSdb;

// A USB stick, an internal SATA disk, a USB disk that does not call its medium removable, an
// SD card, a loop device, an encrypted mapping of the stick's partition and a memory disk.
void fill_sys_tree(const testing_support::FakeSysfs& sys)
{
    sys.add_disk("8:16", kUsbDiskSdb, true);
    sys.add_partition("8:17", std::string(kUsbDiskSdb) + "/sdb1");
    sys.add_disk("8:0", kSataDiskSda);
    sys.add_partition("8:2", std::string(kSataDiskSda) + "/sda2");
    sys.add_disk("8:32", "pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc");
    sys.add_disk("179:0", "platform/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0");
    sys.add_partition("179:1", "platform/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/mmcblk0p1");
    sys.add_disk("7:0", "virtual/block/loop0");
    sys.add_stacked("254:0", "dm-0", std::string(kUsbDiskSdb) + "/sdb1");
    sys.add_disk("253:0", "virtual/block/zram0");
}

// facts is compared only when found is true; members an initialiser leaves out keep their
// defaults.
struct FactsCase {
    const char* name;
    const char* device;
    bool found;
    BlockDeviceFacts facts;
};
void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }
class BlockDeviceFactsOf : public testing::TestWithParam<FactsCase> {};

// A partition reports the facts of its whole disk: 8:17 gives the same answer as the stick. The
// mapping 254:0 does too and does not count as virtual, unlike loop0 and zram0, which have no
// other disk beneath them here.
TEST_P(BlockDeviceFactsOf, ReadsTheDisksFacts)
{
    const testing_support::FakeSysfs sys;
    fill_sys_tree(sys);
    const FactsCase& c = GetParam();
    const auto got = block_device_facts(sys.root(), c.device);
    ASSERT_EQ(got.has_value(), c.found);
    // Reached without a value only when the case expects none, since the assertion above ends the
    // test on a mismatch.
    if (!got)
        return;
    EXPECT_EQ(got->is_loop, c.facts.is_loop);
    EXPECT_EQ(got->is_virtual, c.facts.is_virtual);
    EXPECT_EQ(got->removable_media, c.facts.removable_media);
    EXPECT_EQ(got->on_external_bus, c.facts.on_external_bus);
}

INSTANTIATE_TEST_SUITE_P(Devices, BlockDeviceFactsOf, testing::Values(
    FactsCase{"usb_stick_partition", "8:17", true, {.removable_media = true, .on_external_bus = true}},
    FactsCase{"usb_disk_not_removable", "8:32", true, {.on_external_bus = true}},
    FactsCase{"internal_sata_partition", "8:2", true, {}},
    FactsCase{"sd_card_partition", "179:1", true, {.removable_media = true}},
    FactsCase{"loop_device", "7:0", true, {.is_loop = true, .is_virtual = true}},
    FactsCase{"mapped_usb_partition", "254:0", true, {.removable_media = true, .on_external_bus = true}},
    FactsCase{"memory_disk", "253:0", true, {.is_virtual = true}},
    FactsCase{"no_block_device", "0:41", false, {}},
    FactsCase{"not_a_device_number", "../../etc", false, {}}),
    [](const testing::TestParamInfo<FactsCase>& info) { return info.param.name; });

TEST(BlockDeviceNumber, NamesOnlyBlockDevices)
{
    const testing_support::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(block_device_number(dir.path() / "file"));
    EXPECT_FALSE(block_device_number("server:/export"));
    EXPECT_FALSE(block_device_number("/dev/null")) << "a character device";
    // Takes the first real disk that has a node in /dev and a readable number, then stops. Entries
    // without a node are passed over, as in a container or where sysfs spells the name
    // differently.
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        const fs::path device = "/dev" / entry.path().filename();
        std::ifstream dev_file(entry.path() / "dev");
        std::string number;
        if (!fs::exists(device) || !(dev_file >> number))
            continue;
        EXPECT_EQ(block_device_number(device), number) << device;
        return;
    }
}

}  // namespace
}  // namespace brisklane::platform
