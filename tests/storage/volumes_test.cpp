/*
 * Checks how mounted volumes are found, named, ordered, ejected and written as JSON, and which
 * Trash folders they bring. The cases work at three levels: property lists go straight into the
 * parser; a fixture machine in a temporary folder reaches the code through VolumeSources, with a
 * fake diskutil answering; and real mounts under a private /media are read with the default
 * sources and diskutil removed. In the fixture cases the mount table and the tool's answers have
 * to be in place before the call under test, since each call reads them afresh. Real mounts last
 * as long as the object that made them, so the order of declaration decides what is unmounted
 * first.
 */
#include "storage/volumes.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "platform/mounts.h"
#include "safety/trash.h"
#include "safety/trash_commands.h"
#include "storage/volume_holders.h"
#include "support/fake_home.h"
#include "support/fake_mountinfo.h"
#include "support/fake_tools.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::TempDir;

// The answer of "diskutil info -plist <path>" in the tool's own layout, around the given keys.
// Hand-written from the keys the volume list reads.
std::string info_plist(std::string_view keys)
{
    // The keys go in as they are, without escaping, so a caller passes complete key and value
    // elements. The view is turned into a std::string first because a string and a string_view
    // cannot be joined with +.
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n")
        + std::string(keys) + "</dict>\n</plist>\n";
}

// A USB stick as the tool describes it: external, ejectable, physical.
constexpr std::string_view kUsbKeys =
    "\t<key>BusProtocol</key>\n\t<string>USB</string>\n"
    "\t<key>DeviceIdentifier</key>\n\t<string>disk4s1</string>\n"
    "\t<key>Ejectable</key>\n\t<true/>\n"
    "\t<key>FilesystemType</key>\n\t<string>exfat</string>\n"
    "\t<key>Internal</key>\n\t<false/>\n"
    "\t<key>MountPoint</key>\n\t<string>/Volumes/STICK</string>\n"
    "\t<key>RemovableMedia</key>\n\t<false/>\n"
    "\t<key>TotalSize</key>\n\t<integer>31914983424</integer>\n"
    "\t<key>VirtualOrPhysical</key>\n\t<string>Physical</string>\n"
    "\t<key>VolumeName</key>\n\t<string>STICK</string>\n";

// A second disk built into the machine.
constexpr std::string_view kInternalKeys =
    "\t<key>BusProtocol</key>\n\t<string>Apple Fabric</string>\n"
    "\t<key>Ejectable</key>\n\t<false/>\n"
    "\t<key>Internal</key>\n\t<true/>\n"
    "\t<key>RemovableMedia</key>\n\t<false/>\n"
    "\t<key>VirtualOrPhysical</key>\n\t<string>Physical</string>\n"
    "\t<key>VolumeName</key>\n\t<string>Data2</string>\n";

// `listed` is looked at only when `parses` is true; in the rows that do not parse, its false is a
// filler. The plist is an owned string because info_plist returns a temporary.
struct FactsCase {
    const char* name;
    std::string plist;
    bool parses;
    bool listed;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }
class DiskutilInfo : public testing::TestWithParam<FactsCase> {};

// Keeps two outcomes apart: an answer that cannot be read gives no facts at all, while a readable
// answer gives facts that may still say "not listed".
TEST_P(DiskutilInfo, DecidesWhetherTheVolumeIsListed)
{
    const FactsCase& c = GetParam();
    const auto facts = parse_volume_facts(c.plist);
    ASSERT_EQ(facts.has_value(), c.parses);
    if (facts) {
        EXPECT_EQ(is_listed_external(*facts), c.listed);
    }
}

// The rows pin the order of the rules. Internal=false lists a volume; without that key, either
// Ejectable or RemovableMedia is enough. Being a disk image, being virtual or having a support
// name wins over both: disk_image has Internal=false and Ejectable=true and is still left out.
// Support names match whole and in any case, so "uPdAtE" is dropped and "Recovery Stick" stays. A
// value of the wrong type counts as missing: the text "false" for Internal is no boolean, and with
// neither other key present the volume is not listed.
INSTANTIATE_TEST_SUITE_P(Cases, DiskutilInfo, testing::Values(
    FactsCase{"usb_disk", info_plist(kUsbKeys), true, true},
    FactsCase{"second_internal_disk", info_plist(kInternalKeys), true, false},
    FactsCase{"no_internal_key_ejectable", info_plist("<key>Ejectable</key><true/>"), true, true},
    FactsCase{"no_internal_key_removable", info_plist("<key>RemovableMedia</key><true/>"), true, true},
    FactsCase{"no_internal_key_neither", info_plist("<key>Ejectable</key><false/><key>RemovableMedia</key><false/>"), true, false},
    FactsCase{"disk_image", info_plist("<key>BusProtocol</key><string>Disk Image</string><key>Internal</key><false/><key>Ejectable</key><true/>"), true, false},
    FactsCase{"virtual_volume", info_plist("<key>VirtualOrPhysical</key><string>Virtual</string><key>Internal</key><false/>"), true, false},
    FactsCase{"preboot", info_plist("<key>VolumeName</key><string>Preboot</string><key>Internal</key><false/>"), true, false},
    FactsCase{"recovery_lower_case", info_plist("<key>VolumeName</key><string>recovery</string><key>Ejectable</key><true/>"), true, false},
    FactsCase{"vm_and_update", info_plist("<key>VolumeName</key><string>uPdAtE</string><key>RemovableMedia</key><true/>"), true, false},
    FactsCase{"support_name_inside_a_longer_name", info_plist("<key>VolumeName</key><string>Recovery Stick</string><key>Internal</key><false/>"), true, true},
    FactsCase{"name_of_another_type", info_plist("<key>VolumeName</key><integer>7</integer><key>Internal</key><false/>"), true, true},
    FactsCase{"internal_written_as_text", info_plist("<key>Internal</key><string>false</string>"), true, false},
    FactsCase{"top_level_array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", false, false},
    FactsCase{"not_a_property_list", "Could not find disk: /Volumes/X", false, false},
    FactsCase{"empty_answer", "", false, false}),
    [](const testing::TestParamInfo<FactsCase>& info) { return info.param.name; });

// Hand-written in the kernel's mountinfo format; "@" stands for the fixture's root folder.
// The boot disk with another internal mount outside the volume folders; a USB stick under
// /media/<user> (a blank in its name, escaped as the kernel does) and a card reader under
// /run/media/<user>; a bind mount of the boot file system; a mounted disk image; network shares
// (one with its type in upper case, one two levels deep); a disk mounted over a file; and a
// second internal disk under /mnt.
constexpr std::string_view kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 @/dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 8:2 / /home rw,relatime shared:2 - ext4 @/dev/sda2 rw\n"
    "40 22 8:17 / @/media/me/USB\\040Stick rw,nosuid,nodev,relatime shared:30 - exfat @/dev/sdb1 rw\n"
    "41 22 8:1 /srv @/mnt/rootbind rw,relatime shared:1 - ext4 @/dev/sda1 rw\n"
    "42 22 7:0 / @/media/me/Installer ro,nosuid,nodev,relatime shared:31 - iso9660 @/dev/loop0 ro\n"
    "43 22 0:50 / @/mnt/media rw,relatime shared:32 - cifs //nas/media rw\n"
    "44 22 0:51 / @/mnt/Backup rw,relatime shared:33 - NFS nas:/backup rw\n"
    "45 22 0:52 / @/mnt/shares/deep rw,relatime shared:34 - nfs4 nas:/deep rw\n"
    "46 22 8:33 / @/mnt/notes.img rw,relatime - ext4 @/dev/sdc1 rw\n"
    "47 22 8:49 / @/run/media/me/CAMERA rw,nosuid,nodev,relatime shared:35 - vfat @/dev/sdd1 rw\n"
    "48 22 8:3 / @/mnt/data rw,relatime shared:36 - ext4 @/dev/sda3 rw\n";

// The same two share lines as in the table above, for tests that cut that table short and still
// need the shares. "media" comes before "Backup" here too, so a sorted result differs from table
// order.
constexpr std::string_view kShareLines =
    "43 22 0:50 / @/mnt/media rw,relatime shared:32 - cifs //nas/media rw\n"
    "44 22 0:51 / @/mnt/Backup rw,relatime shared:33 - NFS nas:/backup rw\n";

// A fixture machine: the mount table above, its mount points and the label links udev would
// make.
class Volumes : public testing::Test {
protected:
    // Makes real folders and files for the table's paths, because the code under test looks at
    // what a mount point is and follows the label links. The mounts themselves exist only as lines
    // of text.
    Volumes()
    {
        for (const char* dir : {"media/me/USB Stick", "media/me/Installer", "mnt/rootbind", "mnt/media", "mnt/Backup",
                                "mnt/shares/deep", "run/media/me/CAMERA", "mnt/data", "by-label"})
            fs::create_directories(root() / dir);
        // A regular file as mount point: its table line is an ordinary ext4 disk directly under
        // mnt, so being no folder is the one thing that keeps it off the list.
        testing_support::write_text_file(root() / "mnt/notes.img", "not a folder");
        // Empty files are enough as devices, since the label links just need something to resolve
        // to.
        for (const char* device : {"dev/sda1", "dev/sdb1"})
            testing_support::write_text_file(root() / device, "");
        // Link targets are relative to by-label, so this one resolves to dev/sdb1 under the
        // fixture root, the device the table gives for the stick.
        fs::create_symlink("../dev/sdb1", root() / "by-label/STICK");
        // udev writes a blank in a label as the four characters \x20; the doubled backslash keeps
        // them literal in the file name. The boot volume's name has to come out as "Brisk Root".
        fs::create_symlink("../dev/sda1", root() / "by-label/Brisk\\x20Root");
        write_mountinfo(kMountinfo);
    }

    const fs::path& root() const { return dir_.path(); }

    // Replaces the whole table, so a test can call it again halfway to change the machine for its
    // next listing.
    void write_mountinfo(std::string_view text) const { testing_support::write_fixture_mountinfo(root(), text); }

    VolumeSources sources() const
    {
        // Volumes sit directly below volume_roots and one user folder deeper below
        // user_volume_roots; media is in both because it is used both ways. Thus mnt/data is in
        // reach, media/me/Installer is too, and mnt/shares/deep is not. The limit of one second
        // bounds the tests in which the disk tool hangs.
        return VolumeSources{.proc_root = root() / "proc",
                             .labels_root = root() / "by-label",
                             .volume_roots = {root() / "media", root() / "mnt"},
                             .user_volume_roots = {root() / "media", root() / "run/media"},
                             .disk_tool_limit_secs = 1};
    }

    // Gives a string because volume paths and the tool's arguments are compared as exact text.
    std::string at(std::string_view relative) const { return (root() / relative).string(); }

    // Leaves out usage and flags, so that whole lists compare by content and order; the sizes
    // depend on the machine running the test.
    static std::vector<std::pair<std::string, std::string>> names_and_paths(const std::vector<VolumeInfo>& volumes)
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& volume : volumes)
            out.emplace_back(volume.name, volume.path);
        return out;
    }

    std::vector<std::pair<std::string, std::string>> listed(const VolumeSources& from) const
    {
        return names_and_paths(list_mounted_volumes(from));
    }

    std::vector<std::pair<std::string, std::string>> expected_list() const
    {
        return {{"Brisk Root", "/"},
                {"USB Stick", at("media/me/USB Stick")},
                {"CAMERA", at("run/media/me/CAMERA")},
                {"Backup", at("mnt/Backup")},  // upper-case letters sort first
                {"media", at("mnt/media")}};
    }

    // The boot volume and the shares: what is left when no disk can be described.
    std::vector<std::pair<std::string, std::string>> boot_and_shares() const
    {
        return {{"Brisk Root", "/"}, {"Backup", at("mnt/Backup")}, {"media", at("mnt/media")}};
    }

    // The disk tool's answers for this machine: the stick and the card reader are external, the
    // second internal disk and the disk image are not, and it knows no other path.
    void describe_disks()
    {
        // Answers are chosen by the last argument, which is the path in "info -plist <path>". Any
        // other path gets the error text and exit code 1, so a question about an unexpected mount
        // yields no facts instead of a stray match.
        tools_.install_per_argument(
            "diskutil", testing_support::FakeTools::Argument::Last,
            {{at("media/me/USB Stick"), FakeToolSpec{.stdout_text = info_plist(kUsbKeys)}},
             {at("run/media/me/CAMERA"), FakeToolSpec{.stdout_text = info_plist("<key>RemovableMedia</key><true/>")}},
             {at("mnt/data"), FakeToolSpec{.stdout_text = info_plist(kInternalKeys)}},
             {at("media/me/Installer"),
              FakeToolSpec{.stdout_text = info_plist("<key>BusProtocol</key><string>Disk Image</string><key>Ejectable</key><true/>")}}},
            FakeToolSpec{.stderr_text = "Could not find disk\n", .exit_code = 1});
    }

    TempDir dir_;
    // GoogleTest builds a new fixture for each test, so the recorded calls belong to one test and
    // can be compared as a complete list.
    testing_support::FakeTools tools_;
};

TEST_F(Volumes, TheDiskToolDecidesWhereItExistsAndIsAskedOnlyAboutCandidates)
{
    describe_disks();
    const auto volumes = list_mounted_volumes(sources());
    EXPECT_EQ(names_and_paths(volumes), expected_list())
        << "internal disks, the bind mount of /, the disk image, the share two levels deep and the "
           "disk mounted over a file are left out";
    // Fatal on a wrong size, since the checks below index the list directly.
    ASSERT_EQ(volumes.size(), 5u);
    EXPECT_TRUE(volumes[0].is_boot && !volumes[0].is_network && volumes[0].usage);
    // Positions 1 and 2 are the stick and the card reader: local disks, with usage. Positions 3
    // and 4 below are the shares, which carry no usage.
    for (std::size_t i : {1u, 2u})
        EXPECT_TRUE(!volumes[i].is_boot && !volumes[i].is_network && volumes[i].usage) << volumes[i].name;
    for (std::size_t i : {3u, 4u})
        EXPECT_TRUE(!volumes[i].is_boot && volumes[i].is_network && !volumes[i].usage) << volumes[i].name;

    std::vector<std::vector<std::string>> asked;
    for (const auto& call : tools_.calls("diskutil"))
        asked.push_back(call.argv);
    const auto info = [](const std::string& path) { return std::vector<std::string>{"info", "-plist", path}; };
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{info(at("media/me/USB Stick")), info(at("media/me/Installer")),
                                                             info(at("run/media/me/CAMERA")), info(at("mnt/data"))}))
        << "never about the bind mount of /, a share or a mount over a file";
}

TEST_F(Volumes, AFailingOrHungDiskToolLeavesTheBootVolumeAndTheShares)
{
    // The tool exists but fails for every path. The disks then drop out of the list; there is no
    // falling back to guessing from the mount table which of them are external.
    tools_.install("diskutil", FakeToolSpec{.stderr_text = "Unable to run\n", .exit_code = 1});
    EXPECT_EQ(listed(sources()), boot_and_shares());

    // A dead disk can leave the tool waiting for ever; the list must come back all the same.
    // One candidate disk keeps the wait to one time limit.
    write_mountinfo(std::string(kMountinfo.substr(0, kMountinfo.find("41 22"))) + std::string(kShareLines));
    // Takes the place of the failing tool. Cutting the table at "41 22" leaves /, /proc, /home and
    // the stick, and the two share lines are added back; of these, the stick alone is a question
    // for the tool.
    tools_.install("diskutil", FakeToolSpec{.hang = true});
    EXPECT_EQ(listed(sources()), boot_and_shares());
}

TEST_F(Volumes, TrashFoldersOfExternalVolumesNeverComeThroughALink)
{
    describe_disks();
    // The folder inside .Trashes is named by the numeric user id, so the fixture needs the id of
    // whoever runs the test.
    const std::string uid = std::to_string(::getuid());
    fs::create_directories(root() / "media/me/USB Stick/.Trashes" / uid);
    fs::create_directories(root() / "mnt/Backup/.Trashes" / uid);  // a share
    fs::create_directories(root() / "mnt/data/.Trashes" / uid);    // an internal disk
    // The link's target does contain a folder for this user. Followed,
    // run/media/me/CAMERA/.Trashes/<uid> would exist and look valid, so its absence from the
    // result shows that the link itself is refused, not that a folder was missing.
    fs::create_directories(root() / "elsewhere" / uid);
    fs::create_directory_symlink(root() / "elsewhere", root() / "run/media/me/CAMERA/.Trashes");

    // One folder of four remains: the share and the internal disk are no external volumes, and the
    // card reader's .Trashes is a link.
    EXPECT_EQ(volume_trash_dirs(sources()), (std::vector<fs::path>{root() / "media/me/USB Stick/.Trashes" / uid}));

    // Listing and emptying the Trash ask for these folders: a hung disk tool must not keep them
    // waiting. One candidate disk keeps the wait to one time limit.
    write_mountinfo(kMountinfo.substr(0, kMountinfo.find("41 22")));
    // The stick's .Trashes folder is still on disk, so the empty result comes from the missing
    // answer: a volume that cannot be confirmed as external contributes no Trash folder.
    tools_.install("diskutil", FakeToolSpec{.hang = true});
    EXPECT_TRUE(volume_trash_dirs(sources()).empty());
}

// The result keeps the order of the full list, so it equals the second and third entries of
// expected_list().
TEST_F(Volumes, ExternalVolumesAreTheListWithoutBootAndShares)
{
    describe_disks();
    std::vector<std::pair<std::string, std::string>> externals;
    for (const auto& volume : external_volumes(sources()))
        externals.emplace_back(volume.name, volume.path);
    EXPECT_EQ(externals, (std::vector<std::pair<std::string, std::string>>{
                             {"USB Stick", at("media/me/USB Stick")}, {"CAMERA", at("run/media/me/CAMERA")}}));
}

// The path is compared as text, without normalising. The first two variants lead to the same
// folder as the listed path and are refused all the same, so callers must pass the path just as
// the list gives it. The rest are exact paths refused for what they are: boot volume, share,
// internal disk and disk image.
TEST_F(Volumes, AnExternalVolumeIsRecognisedByItsExactPathOnly)
{
    describe_disks();
    EXPECT_TRUE(is_listed_external_volume(at("media/me/USB Stick"), sources()));
    for (const std::string& other : {at("media/me/USB Stick") + "/", at("media/me//USB Stick"), std::string("/"),
                                     at("mnt/Backup"), at("mnt/data"), at("media/me/Installer")})
        EXPECT_FALSE(is_listed_external_volume(other, sources())) << other;
}

// No disk answers are set up, because shares are told by the file system type in the mount table.
// "NFS" in upper case counts as well, the share two levels deep stays out, and "Backup" comes
// before "media" because the byte for B (66) is lower than the one for m (109).
TEST_F(Volumes, NetworkSharesComeSortedByNameBytesWithoutUsage)
{
    std::vector<std::string> names;
    for (const auto& share : network_volume_mounts(sources())) {
        names.push_back(share.name);
        EXPECT_TRUE(share.is_network && !share.is_boot && !share.usage);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Backup", "media"}));
}

// An unreadable table is no error: the list still holds / and the share list is empty. The label
// links are still there, but without a table no device is known for / that a label could be
// matched with, so the name is the fallback.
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

// The name is found in two steps: the mount table gives the device of /, then a label link
// resolving to that same device gives the name. Each change below breaks one of the steps.
TEST_F(Volumes, BootVolumeNameFallsBackWhenNoLabelLeadsToTheRootDevice)
{
    EXPECT_EQ(boot_volume_name(sources()), "Brisk Root");

    fs::remove(root() / "by-label/Brisk\\x20Root");
    EXPECT_EQ(boot_volume_name(sources()), "Macintosh HD") << "the other label names another device";

    // The new table holds the stick alone, so the first step already finds no device for /.
    write_mountinfo("40 22 8:17 / @/media/me/USB\\040Stick rw - exfat @/dev/sdb1 rw\n");
    EXPECT_EQ(boot_volume_name(sources()), "Macintosh HD") << "no file system is mounted at /";
}

// Without the disk tool, on this machine: the volumes are what the file manager shows of mounts
// the test really makes. /media is a fresh memory file system in the test's own mount namespace,
// so nothing mounted there is seen outside the test.
class ShownVolumes : public testing::Test {
protected:
    void SetUp() override
    {
        // With the tool gone, the listing takes the path that asks the desktop's view of the
        // mounts. This has to happen before a test body makes its first listing.
        tools_.remove("diskutil");
        // The small memory file system just has to hold the folders that serve as mount points. It
        // also hides whatever the machine itself has under /media.
        media_ = std::make_unique<testing_support::ScopedMount>("tmpfs", "/media", "tmpfs", "size=1m,mode=755");
        BRISKLANE_SKIP_UNLESS_MOUNTED(media_->error() != 0,
                                      std::string("a private /media: ") + std::strerror(media_->error()));
    }

    // A labelled disk image loop-mounted at `where`, as an opened image or a plugged stick is.
    static std::unique_ptr<testing_support::LoopVolume> mount_image(const fs::path& where, const std::string& label)
    {
        // A mount needs an existing folder. The caller must keep the returned pointer for as long
        // as the volume is needed, since the mount belongs to that object, and must check its
        // error() before relying on the mount.
        fs::create_directories(where);
        return std::make_unique<testing_support::LoopVolume>(where, 16, "ext4", label);
    }

    // Uses the default sources, hence the real mount table, and compares paths exactly. The match
    // is returned as a copy, because the list it came from is a temporary.
    static std::optional<VolumeInfo> listed_at(const std::string& path)
    {
        for (auto& volume : list_mounted_volumes())
            if (volume.path == path)
                return volume;
        return std::nullopt;
    }

    // Asks the platform layer for the plain mount table instead of the filtered volume list, so a
    // volume that merely dropped off the list is not mistaken for an unmounted one. The qualifier
    // matters: without it the name would mean this namespace's own list_mounted_volumes.
    static bool is_mounted(const std::string& path)
    {
        const auto mounts = platform::list_mounted_volumes();
        return std::any_of(mounts.begin(), mounts.end(), [&](const auto& m) { return m.mount_path == path; });
    }

    testing_support::FakeTools tools_;
    // A pointer, since the mount is made in SetUp and can fail there. The locals of a test body
    // are destroyed before the fixture's members, so images mounted below /media go before /media
    // does.
    std::unique_ptr<testing_support::ScopedMount> media_;
};

struct ShownCase {
    const char* name;
    const char* mount_point;  // relative: below a temporary folder, which the file manager never shows
    const char* label;
    const char* shown_name;   // nullptr: not listed
};
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }
// WithParamInterface adds just the parameter; TestWithParam would bring in testing::Test a second
// time beside the one from ShownVolumes.
class ShownVolumeList : public ShownVolumes, public testing::WithParamInterface<ShownCase> {};

TEST_P(ShownVolumeList, ListsALoopMountedImageWhereTheFileManagerShowsIt)
{
    // Declared before the image so that it is destroyed after it: the image has to be unmounted
    // before the folder holding its mount point is removed.
    const testing_support::TempDir elsewhere;
    const std::string where = GetParam().mount_point[0] == '/' ? std::string(GetParam().mount_point)
                                                               : (elsewhere.path() / GetParam().mount_point).string();
    const auto image = mount_image(where, GetParam().label);
    BRISKLANE_SKIP_UNLESS_MOUNTED(!image->error().empty(), image->error());

    const auto volume = listed_at(where);
    // Both ways of asking must agree, in the shown and in the hidden cases, so this comes before
    // the early return.
    EXPECT_EQ(is_listed_external_volume(where), GetParam().shown_name != nullptr);
    if (GetParam().shown_name == nullptr) {
        EXPECT_FALSE(volume) << where << " is listed";
        return;
    }
    ASSERT_TRUE(volume) << where << " is not listed";
    EXPECT_EQ(volume->name, GetParam().shown_name);
    EXPECT_FALSE(volume->is_boot || volume->is_network);
    ASSERT_TRUE(volume->usage);
    // 8 MiB is 8,388,608 bytes, while the /media around the shown mounts has 1 MiB. The check
    // therefore fails if usage is read from the surrounding file system instead of the mounted
    // image.
    EXPECT_GT(volume->usage->total_bytes, 8u * 1024 * 1024);
}

// Shared by the listing and the eject tests. The last row has an empty label, and its name then
// comes from the mount folder.
const ShownCase kShownPlaces[] = {
    {"volume_folder", "/media/BRISKSTICK", "BRISKSTICK", "BRISKSTICK"},
    {"per_user_volume_folder", "/media/me/Brisk Card", "Brisk Card", "Brisk Card"},
    // GIO takes this folder for an optical drive, whose ejection it would leave to eject(1).
    {"folder_named_like_an_optical_drive", "/media/cdrom", "", "cdrom"},
};
// The first row lies under /media and is hidden by the dot folder on its way; the second is
// relative, so it lands below a temporary folder.
const ShownCase kHiddenPlaces[] = {
    {"hidden_below_a_dot_folder", "/media/.hidden/BRISKHIDE", "BRISKHIDE", nullptr},
    {"outside_the_volume_folders", "mnt/BRISKAWAY", "BRISKAWAY", nullptr},
};
// GoogleTest accepts only letters, digits and underscores in these names, which is why the cases
// have a `name` of their own beside the label with its blank.
const auto kCaseName = [](const testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Shown, ShownVolumeList, testing::ValuesIn(kShownPlaces), kCaseName);
// A second instantiation of the same suite needs a prefix of its own; the prefix becomes part of
// the full test name.
INSTANTIATE_TEST_SUITE_P(Hidden, ShownVolumeList, testing::ValuesIn(kHiddenPlaces), kCaseName);

// Both mounts are direct children of /media, where an image with a disk behind it is listed, so
// the place cannot be the reason they are missing.
TEST_F(ShownVolumes, MountsWithoutADiskOfTheirOwnAreNotVolumes)
{
    for (const char* where : {"/media/rootbind", "/media/BRISKRAM"})
        fs::create_directories(where);
    const testing_support::ScopedMount boot_again("/", "/media/rootbind");
    BRISKLANE_SKIP_UNLESS_MOUNTED(boot_again.error() != 0, std::string("a bind mount of /: ") + std::strerror(boot_again.error()));
    // GIO hides tmpfs itself but shows ramfs.
    const testing_support::ScopedMount memory("ramfs", "/media/BRISKRAM", "ramfs");
    BRISKLANE_SKIP_UNLESS_MOUNTED(memory.error() != 0, std::string("a ramfs: ") + std::strerror(memory.error()));
    EXPECT_FALSE(listed_at("/media/rootbind")) << "the boot file system seen again";
    EXPECT_FALSE(listed_at("/media/BRISKRAM")) << "a memory file system";
}

class ShownVolumeEject : public ShownVolumes, public testing::WithParamInterface<ShownCase> {};

TEST_P(ShownVolumeEject, UnmountsTheVolume)
{
    const std::string where = GetParam().mount_point;
    const auto image = mount_image(where, GetParam().label);
    BRISKLANE_SKIP_UNLESS_MOUNTED(!image->error().empty(), image->error());
    // Without this check, the expectations after the eject could pass for a volume that had not
    // been listed in the first place.
    ASSERT_TRUE(listed_at(where));

    // Success is checked in the mount table and in the list. The second eject is then turned down
    // by the check for a listed external volume, with its fixed message, because the path no
    // longer names one.
    const auto ejected = eject_volume(where);
    ASSERT_TRUE(ejected) << ejected.error();
    EXPECT_FALSE(is_mounted(where));
    EXPECT_FALSE(listed_at(where));
    EXPECT_EQ(eject_volume(where).error(), "Not an ejectable external volume");
}

INSTANTIATE_TEST_SUITE_P(Shown, ShownVolumeEject, testing::ValuesIn(kShownPlaces), kCaseName);

TEST_F(ShownVolumes, AVolumeInUseIsNotEjectedAndTheReasonIsSaid)
{
    const std::string where = "/media/BRISKBUSY";
    const auto image = mount_image(where, "BRISKBUSY");
    BRISKLANE_SKIP_UNLESS_MOUNTED(!image->error().empty(), image->error());
    // A file open for writing keeps the file system busy, so a plain unmount fails. It is declared
    // after the image and therefore closed before the image is taken down.
    std::ofstream held(where + "/held.log");
    ASSERT_TRUE(held.is_open());

    // The message has a fixed start naming the path, followed by the reason from the unmount. A
    // refused eject must change nothing, so the volume is still expected in the mount table and in
    // the list.
    const auto ejected = eject_volume(where);
    ASSERT_FALSE(ejected);
    EXPECT_TRUE(ejected.error().starts_with("Could not eject /media/BRISKBUSY: ")) << ejected.error();
    EXPECT_NE(ejected.error().find("busy"), std::string::npos) << ejected.error();
    EXPECT_EQ(ejected.error(), core::trim_white_space(ejected.error())) << "umount's line feed stays out";
    EXPECT_TRUE(is_mounted(where));
    EXPECT_TRUE(listed_at(where));
}

// An item of a memory volume in the home goes into that volume's own Trash; the Trash view
// lists it and emptying empties it, since both choose Trash folders by the move's rule.
TEST(VolumeTrashDirs, HoldTheTrashTheMoveUsedOnAMemoryVolume)
{
    // The home comes first so that the memory volume inside it is unmounted before the home is
    // removed.
    testing_support::FakeHome home;
    const testing_support::TmpfsVolume ram(home.path() / "ram");
    BRISKLANE_SKIP_UNLESS_MOUNTED(ram.error() != 0, "a tmpfs in the home");
    const fs::path item = home.write_text("ram/scratch.bin", "scratch");
    ASSERT_TRUE(safety::trash_item_safely(item));
    // The per-user Trash at the top of a volume, as the freedesktop.org Trash specification lays
    // it out: the items in "files", a record for each in "info".
    const fs::path trash = ram.path() / (".Trash-" + std::to_string(::geteuid()));
    ASSERT_TRUE(fs::exists(trash / "files/scratch.bin"));

    // The default sources can also return Trash folders of the machine's real volumes, and this
    // list is later handed to the emptying, so it is narrowed first. The slash added to the home's
    // path keeps a neighbour such as /tmp/home12 from matching /tmp/home1.
    std::vector<fs::path> folders = volume_trash_dirs();
    // The machine's own volumes stay out of reach: only the folders of this home count here.
    std::erase_if(folders, [&](const fs::path& f) { return !f.string().starts_with(home.path().string() + "/"); });
    // Fatal on purpose: with any other folder in the list, the test must stop before it empties
    // something.
    ASSERT_EQ(folders, std::vector<fs::path>{trash / "files"});
    const safety::TrashListing listing = safety::list_trash_items(safety::user_trash_dirs(folders));
    ASSERT_EQ(listing.item_count, 1u);
    EXPECT_EQ(listing.items.front().name, "scratch.bin");

    // Both halves have to be cleared, as a record left in "info" would describe an item that no
    // longer exists.
    const auto emptied = safety::empty_trash_all(folders);
    ASSERT_TRUE(emptied) << emptied.error();
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::is_empty(trash / "info"));
}

TEST(VolumeJson, KeysComeInDeclaredOrderWithTheSpaceRenamedForThePage)
{
    // Five different values, so that a swapped pair of keys shows. The names shift in meaning:
    // "available" carries free_bytes (600), while available_bytes (700, the free 600 plus the
    // purgeable 100) goes out as "finder_available".
    const core::VolumeSpace space{
        .total_bytes = 1000, .used_bytes = 300, .free_bytes = 600, .purgeable_bytes = 100, .available_bytes = 700};
    const VolumeInfo disk{.name = "USB", .path = "/media/me/USB", .usage = space};
    // No usage is set, and the key must still appear, as null, so the page finds the same keys for
    // every volume.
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
    // The percentage is taken from available_bytes: 120 of 500 is 24 percent. Using free_bytes
    // would give 100 of 500, or 20, so the purgeable space visibly counts.
    const core::VolumeSpace boot{.total_bytes = 500 * kGB, .used_bytes = 380 * kGB, .free_bytes = 100 * kGB,
                                 .purgeable_bytes = 20 * kGB, .available_bytes = 120 * kGB};
    const auto percent = free_percent(boot);
    ASSERT_TRUE(percent) << percent.error();
    EXPECT_DOUBLE_EQ(*percent, 24.0);

    // A default VolumeSpace has a total of 0, which would be the divisor; the answer is an error
    // with a message instead of a number.
    const auto empty = free_percent(core::VolumeSpace{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Boot volume capacity is 0");
}

}  // namespace
}  // namespace brisklane::storage
