#include "storage/volumes.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Hand-written in the kernel's mountinfo format; "@" stands for the fixture's root folder.
// The boot disk with two more internal mounts outside the volume folders; a USB stick under
// /media/<user> (a blank in its name, escaped as the kernel does) and a camera card under
// /run/media/<user>; a bind mount of the boot file system; a mounted disk image; network shares
// (one with its type in upper case, one two levels deep); and a disk mounted over a file.
constexpr std::string_view kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 @/dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
    "25 22 8:3 / /boot/efi rw,relatime shared:3 - vfat /dev/sda3 rw\n"
    "40 22 8:17 / @/media/me/USB\\040Stick rw,nosuid,nodev,relatime shared:30 - exfat @/dev/sdb1 rw\n"
    "41 22 8:1 /srv @/mnt/rootbind rw,relatime shared:1 - ext4 @/dev/sda1 rw\n"
    "42 22 7:0 / @/media/me/Installer ro,nosuid,nodev,relatime shared:31 - iso9660 /dev/loop0 ro\n"
    "43 22 0:50 / @/mnt/media rw,relatime shared:32 - cifs //nas/media rw\n"
    "44 22 0:51 / @/mnt/Backup rw,relatime shared:33 - NFS nas:/backup rw\n"
    "45 22 0:52 / @/mnt/shares/deep rw,relatime shared:34 - nfs4 nas:/deep rw\n"
    "46 22 8:33 / @/mnt/notes.img rw,relatime - ext4 /dev/sdc1 rw\n"
    "47 22 8:49 / @/run/media/me/CAMERA rw,nosuid,nodev,relatime shared:35 - vfat /dev/sdd1 rw\n";

// A fixture machine: the mount table above, its mount points, two device files and the label
// links udev would make for them.
class Volumes : public testing::Test {
protected:
    Volumes()
    {
        for (const char* dir : {"media/me/USB Stick", "media/me/Installer", "mnt/rootbind", "mnt/media", "mnt/Backup",
                                "mnt/shares/deep", "run/media/me/CAMERA", "by-label"})
            fs::create_directories(root() / dir);
        testing_support::write_text_file(root() / "mnt/notes.img", "not a folder");
        testing_support::write_text_file(root() / "dev/sda1", "");
        testing_support::write_text_file(root() / "dev/sdb1", "");
        fs::create_symlink("../dev/sdb1", root() / "by-label/STICK");
        fs::create_symlink("../dev/sda1", root() / "by-label/Brisk\\x20Root");
        write_mountinfo(kMountinfo);
    }

    const fs::path& root() const { return dir_.path(); }

    void write_mountinfo(std::string_view text) const
    {
        std::string escaped_root;
        for (const char c : root().string())
            escaped_root += c == ' ' ? std::string("\\040") : std::string(1, c);
        std::string filled;
        for (const char c : text)
            filled += c == '@' ? escaped_root : std::string(1, c);
        fs::create_directories(root() / "proc/self");
        std::ofstream(root() / "proc/self/mountinfo", std::ios::binary) << filled;
    }

    VolumeSources sources() const
    {
        return VolumeSources{.proc_root = root() / "proc",
                             .labels_root = root() / "by-label",
                             .volume_roots = {root() / "media", root() / "mnt"},
                             .user_volume_roots = {root() / "media", root() / "run/media"}};
    }

    std::string at(std::string_view relative) const { return (root() / relative).string(); }

    TempDir dir_;
};

TEST_F(Volumes, ListsTheBootVolumeThenExternalsInTableOrderThenSharesByName)
{
    const auto volumes = list_mounted_volumes(sources());

    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& volume : volumes)
        listed.emplace_back(volume.name, volume.path);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"Brisk Root", "/"},
                          {"USB Stick", at("media/me/USB Stick")},
                          {"CAMERA", at("run/media/me/CAMERA")},
                          {"Backup", at("mnt/Backup")},  // upper-case letters sort first
                          {"media", at("mnt/media")},
                      }))
        << "internal mounts, the bind mount of /, the disk image, the share two levels deep and the "
           "disk mounted over a file are left out";

    ASSERT_EQ(volumes.size(), 5u);
    EXPECT_TRUE(volumes[0].is_boot && !volumes[0].is_network && volumes[0].usage);
    for (std::size_t i : {1u, 2u})
        EXPECT_TRUE(!volumes[i].is_boot && !volumes[i].is_network && volumes[i].usage) << volumes[i].name;
    for (std::size_t i : {3u, 4u})
        EXPECT_TRUE(!volumes[i].is_boot && volumes[i].is_network && !volumes[i].usage) << volumes[i].name;
}

TEST_F(Volumes, ExternalVolumesAreTheListWithoutBootAndShares)
{
    std::vector<std::pair<std::string, std::string>> externals;
    for (const auto& volume : external_volumes(sources()))
        externals.emplace_back(volume.name, volume.path);
    EXPECT_EQ(externals, (std::vector<std::pair<std::string, std::string>>{
                             {"USB Stick", at("media/me/USB Stick")}, {"CAMERA", at("run/media/me/CAMERA")}}));
}

TEST_F(Volumes, NetworkSharesComeSortedByNameBytesWithoutUsage)
{
    std::vector<std::string> names;
    for (const auto& share : network_volume_mounts(sources())) {
        names.push_back(share.name);
        EXPECT_TRUE(share.is_network && !share.is_boot && !share.usage);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Backup", "media"}));
}

TEST_F(Volumes, WithoutAMountTableOnlyTheBootVolumeRemains)
{
    auto missing = sources();
    missing.proc_root = root() / "nowhere";
    const auto volumes = list_mounted_volumes(missing);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_TRUE(volumes[0].is_boot);
    EXPECT_EQ(volumes[0].name, "Macintosh HD");
    EXPECT_TRUE(network_volume_mounts(missing).empty());
}

TEST_F(Volumes, BootVolumeNameFallsBackWhenNoLabelLeadsToTheRootDevice)
{
    EXPECT_EQ(boot_volume_name(sources()), "Brisk Root");

    fs::remove(root() / "by-label/Brisk\\x20Root");
    EXPECT_EQ(boot_volume_name(sources()), "Macintosh HD") << "the other label names another device";

    write_mountinfo("40 22 8:17 / @/media/me/USB\\040Stick rw - exfat @/dev/sdb1 rw\n");
    EXPECT_EQ(boot_volume_name(sources()), "Macintosh HD") << "no file system is mounted at /";
}

TEST(VolumeJson, KeysComeInDeclaredOrderWithTheSpaceRenamedForThePage)
{
    const core::VolumeSpace space{
        .total_bytes = 1000, .used_bytes = 300, .free_bytes = 600, .purgeable_bytes = 100, .available_bytes = 700};
    const VolumeInfo disk{.name = "USB", .path = "/media/me/USB", .usage = space};
    const VolumeInfo share{.name = "nas", .path = "/mnt/nas", .is_network = true};
    EXPECT_EQ(core::Json(disk).dump(),
              R"({"name":"USB","path":"/media/me/USB","is_boot":false,)"
              R"("usage":{"total":1000,"used":300,"available":600,"purgeable":100,"finder_available":700},)"
              R"("is_network":false})");
    EXPECT_EQ(core::Json(share).dump(),
              R"({"name":"nas","path":"/mnt/nas","is_boot":false,"usage":null,"is_network":true})");
}

TEST(FreePercent, UsesTheCapacityForImportantUseAndRefusesAnEmptyVolume)
{
    constexpr std::uint64_t kGB = 1'000'000'000;
    const core::VolumeSpace boot{.total_bytes = 500 * kGB, .used_bytes = 380 * kGB, .free_bytes = 100 * kGB,
                                 .purgeable_bytes = 20 * kGB, .available_bytes = 120 * kGB};
    const auto percent = free_percent(boot);
    ASSERT_TRUE(percent) << percent.error();
    EXPECT_DOUBLE_EQ(*percent, 24.0);

    const auto empty = free_percent(core::VolumeSpace{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Boot volume capacity is 0");
}

}  // namespace
}  // namespace brisklane::storage
