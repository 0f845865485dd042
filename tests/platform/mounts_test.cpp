/*
 * Checks the reading of the kernel's mount table and the search for Trash folders on the volumes
 * it names. The table is given as text, directly or as a file below a made-up proc root, so the
 * machine's real mounts play no part. The Trash tests use plain folders as volumes, since
 * trash_dirs_on takes a list of paths and nothing has to be mounted. They vary layout, links and
 * ownership to pin down which folders count.
 */
#include "platform/mounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Hand-written in the kernel's mountinfo format: a boot volume, pseudo file systems, a memory
// file system, a USB disk whose mount point holds an escaped blank, an NFS share with its type
// in upper case, and a disk mounted twice at one place (the later mount is the visible one).
constexpr std::string_view kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "25 22 0:23 / /dev/shm rw,nosuid shared:4 - tmpfs tmpfs rw\n"
    "40 22 8:17 / /media/me/USB\\040Disk rw,relatime shared:30 - vfat /dev/sdb1 rw\n"
    "41 22 0:50 / /mnt/share rw,relatime shared:31 - NFS4 server:/export rw\n"
    "42 22 8:33 / /mnt/data rw,relatime - ext4 /dev/sdc1 rw\n"
    "43 42 8:49 / /mnt/data rw,relatime - xfs /dev/sdd1 rw\n"
    "not a mount line\n";

TEST(ParseMountinfo, KeepsRealVolumesWithTheirFlags)
{
    const auto volumes = parse_mountinfo(kMountinfo);
    // Nine lines give five volumes: proc and sysfs are dropped, the ext4 disk at /mnt/data is
    // hidden by the later xfs one, and the malformed line is skipped without spoiling the rest.
    // The assertion also guards the indexing below.
    ASSERT_EQ(volumes.size(), 5u);
    EXPECT_EQ(volumes[0].mount_path, "/");
    EXPECT_TRUE(volumes[0].is_boot);
    EXPECT_EQ(volumes[1].mount_path, "/dev/shm");
    // The device is the major:minor field of the line, not the source name, which is plain "tmpfs"
    // here.
    EXPECT_EQ(volumes[1].device, "0:23");
    EXPECT_EQ(volumes[2].mount_path, "/media/me/USB Disk");
    EXPECT_FALSE(volumes[2].is_boot || volumes[2].is_network);
    EXPECT_EQ(volumes[2].source, "/dev/sdb1");
    EXPECT_EQ(volumes[3].mount_path, "/mnt/share");
    EXPECT_TRUE(volumes[3].is_network) << "the type counts with its letter case ignored";
    EXPECT_EQ(volumes[4].mount_path, "/mnt/data");
    EXPECT_EQ(volumes[4].fs_type, "xfs");
}

struct DecodeCase {
    const char* name;
    std::string_view field;
    const char* decoded;  // nullptr: the field must be rejected
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
class DecodeMountField : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMountField, DecodesOrRejects)
{
    const DecodeCase& c = GetParam();
    auto got = decode_mount_field(c.field);
    if (c.decoded == nullptr) {
        EXPECT_FALSE(got) << "accepted a broken field";
        return;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.decoded);
}

// Escapes are a backslash and three octal digits: \040 is 32, a blank, and \134 is 92, a
// backslash. The 7-character view ends at "disk\04" although the literal goes on, so a decoder
// reading past the view would wrongly accept it. In \091 the 9 is no octal digit.
INSTANTIATE_TEST_SUITE_P(Fields, DecodeMountField, testing::Values(
    DecodeCase{"plain",             "data",           "data"},
    DecodeCase{"escaped_blank",     "My\\040Disk",    "My Disk"},
    DecodeCase{"escaped_backslash", "a\\134b",        "a\\b"},
    DecodeCase{"truncated_escape",  {"disk\\040", 7}, nullptr},  // the digits lie past the view
    DecodeCase{"non_octal_escape",  "disk\\091",      nullptr}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(ListMountedVolumes, ReadsTheTableUnderTheProcRoot)
{
    TempDir proc;
    fs::create_directories(proc.path() / "self");
    std::ofstream(proc.path() / "self" / "mountinfo") << kMountinfo;
    EXPECT_EQ(list_mounted_volumes(proc.path()).size(), 5u);
    // A table that cannot be read gives an empty list, not an error.
    EXPECT_TRUE(list_mounted_volumes(proc.path() / "missing").empty());
}

class TrashDirsOn : public testing::Test {
protected:
    TempDir root;
    const uid_t uid = ::getuid();
    const std::string uid_text = std::to_string(::getuid());

    fs::path volume(const std::string& name)
    {
        const auto mount = root.path() / name;
        fs::create_directories(mount);
        return mount;
    }
};

TEST_F(TrashDirsOn, FindsBothLayoutsInVolumeOrder)
{
    const auto usb = volume("usb");
    fs::create_directories(usb / ".Trashes" / uid_text);
    fs::create_directories(usb / (".Trash-" + uid_text) / "files");
    const auto card = volume("card");
    fs::create_directories(card / ".Trashes" / uid_text);
    fs::create_directories(card / ".Trash" / uid_text / "files");
    ::chmod((card / ".Trash").c_str(), 01777);  // a shared Trash counts only when sticky
    const auto empty = volume("empty");
    fs::create_directories(empty / ".Trash" / uid_text / "files");  // not sticky: the move never uses it

    // Results follow the order of the volumes passed in, with .Trashes first within each. That
    // layout yields the user's folder itself, the freedesktop.org ones their "files" folder, and
    // the volume "empty" yields nothing.
    EXPECT_EQ(trash_dirs_on({usb, empty, card}, uid),
              (std::vector<fs::path>{usb / ".Trashes" / uid_text, usb / (".Trash-" + uid_text) / "files",
                                     card / ".Trashes" / uid_text, card / ".Trash" / uid_text / "files"}));
}

TEST_F(TrashDirsOn, RefusesLinkedFolders)
{
    // The three volumes put the link at different depths: the .Trashes folder, the user's folder
    // in it, and "files" in the per-user Trash. Each link leads to an existing folder, so a
    // missing target cannot explain the empty result; every level needs its own check.
    const auto a = volume("a");
    fs::create_directories(root.path() / "elsewhere" / uid_text);
    fs::create_directory_symlink(root.path() / "elsewhere", a / ".Trashes");
    const auto b = volume("b");
    fs::create_directories(b / ".Trashes");
    fs::create_directory_symlink(root.path() / "elsewhere", b / ".Trashes" / uid_text);
    const auto c = volume("c");
    fs::create_directories(c / (".Trash-" + uid_text));
    fs::create_directory_symlink(root.path() / "elsewhere", c / (".Trash-" + uid_text) / "files");
    EXPECT_TRUE(trash_dirs_on({a, b, c}, uid).empty());
}

TEST_F(TrashDirsOn, RefusesFoldersOwnedBySomeoneElse)
{
    // Folders named for user `other` but owned by the process's user: planted, not trusted.
    const uid_t other = uid + 1;
    const std::string other_text = std::to_string(other);
    const auto usb = volume("usb");
    const auto trashes = usb / ".Trashes" / other_text;
    const auto per_user = usb / (".Trash-" + other_text);
    fs::create_directories(trashes);
    fs::create_directories(per_user / "files");
    EXPECT_TRUE(trash_dirs_on({usb}, other).empty());

    if (::geteuid() != 0)
        return;  // handing the folders to `other` needs root
    // A group of -1 tells chown to leave the group alone, so the owner is all that changes.
    ASSERT_EQ(::chown(trashes.c_str(), other, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(per_user.c_str(), other, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown((per_user / "files").c_str(), other, static_cast<gid_t>(-1)), 0);
    // The same two folders refused above are now accepted, which shows that ownership alone
    // decided.
    EXPECT_EQ(trash_dirs_on({usb}, other).size(), 2u);
}

}  // namespace
}  // namespace brisklane::platform
