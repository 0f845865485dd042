/*
 * Checks how the used space of a disk is divided into categories, from the parts up to the whole
 * command. Scaling is tested on plain numbers, folder measurement on a small real tree, and the
 * system volumes on property lists built as text. The command tests then join these with a fake
 * home folder, a temporary system root and a fake diskutil. Categories keep a fixed order, with
 * "other" last to take the remainder, so many checks use an index.
 */
#include "storage/disk_breakdown.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "core/json.h"
#include "storage/device_size.h"
#include "storage/diskutil.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::allocated_bytes;
using testing_support::FakeToolSpec;
using testing_support::TempDir;

// Decimal gigabytes, so that the scaled results below are round numbers.
constexpr std::uint64_t kGB = 1'000'000'000;

// Reduces the categories to their ids, so that one comparison covers both which entries exist and
// their order.
std::vector<std::string> ids(const std::vector<BreakdownCategory>& categories)
{
    std::vector<std::string> out;
    for (const auto& c : categories)
        out.push_back(c.id);
    return out;
}

// Gives the sizes their categories by position. The table has six names, so at most six sizes may
// be passed. "other" is not among them because scale_to_used appends it.
std::vector<BreakdownCategory> measured(std::vector<std::uint64_t> sizes)
{
    const char* names[] = {"photos", "developer", "applications", "documents", "caches", "macos"};
    std::vector<BreakdownCategory> out;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out.push_back(BreakdownCategory{names[i], names[i], sizes[i]});
    return out;
}

TEST(ScaleToUsed, ShrinksEverySizeByTheSameFactorWhenTheSumExceedsTheUsedSpace)
{
    // 125 GB measured on 100 GB used: every size times 0.8.
    const auto scaled = scale_to_used(measured({50 * kGB, 25 * kGB, 25 * kGB, 12 * kGB, 13 * kGB, 0}), 100 * kGB);
    // Six sizes go in and seven come out.
    ASSERT_EQ(scaled.size(), 7u);
    EXPECT_EQ(scaled[0].size, 40 * kGB);
    EXPECT_EQ(scaled[1].size, 20 * kGB);
    // 12 GB times 0.8 is 9.6 GB, and the 13 GB after it become 10.4 GB.
    EXPECT_EQ(scaled[3].size, 9'600'000'000u);
    EXPECT_EQ(scaled[4].size, 10'400'000'000u);
    EXPECT_EQ(scaled[6].id, "other");
    // Rounding down loses less than one byte for each of the six sizes, so the remainder cannot
    // exceed 6.
    EXPECT_LE(scaled[6].size, 6u) << "at most what truncation left over";
}

TEST(ScaleToUsed, LeavesSizesThatFitAndPutsTheRestInOther)
{
    // The sizes add up to 50 of 100 used, so they stay as they are and "other" gets the remaining
    // 50.
    const auto scaled = scale_to_used(measured({10, 20, 0, 0, 5, 15}), 100);
    EXPECT_EQ(ids(scaled), (std::vector<std::string>{"photos", "developer", "applications", "documents", "caches", "macos", "other"}));
    EXPECT_EQ(scaled[1].size, 20u);
    EXPECT_EQ(scaled[6].size, 50u);
    // Both the measured sum and the used space are zero here, a case in which a factor of used
    // over sum has no value. The full list must still come back.
    EXPECT_EQ(scale_to_used(measured({0, 0, 0, 0, 0, 0}), 0).size(), 7u);
}

// Builds a tree with two files, a second hard link and two symbolic links that lead out of it. The
// target holds 200,000 bytes, so a followed link would show clearly in the total.
class DeviceSize : public testing::Test {
protected:
    DeviceSize()
    {
        testing_support::write_file_of_size(root() / "a.bin", 40'000);
        testing_support::write_file_of_size(root() / "sub/b.bin", 9'000);
        // Both names share one inode. The measurement counts the blocks once for each name, which
        // is why expected() doubles them.
        fs::create_hard_link(root() / "sub/b.bin", root() / "sub/b-again.bin");
        testing_support::write_file_of_size(outside_.path() / "big.bin", 200'000);
        fs::create_symlink(outside_.path() / "big.bin", root() / "link.bin");
        fs::create_directory_symlink(outside_.path(), root() / "linked-folder");
    }
    const fs::path& root() const { return dir_.path(); }
    std::uint64_t device() const { return device_of(root()).value(); }

    // The tree's own blocks: the two folders, a.bin, and b.bin once for each of its two links.
    std::uint64_t expected() const
    {
        // Computed at each call and not stored, because tests add folders to the root and the root
        // folder's own blocks may grow with them. The symbolic links have no term: they count as
        // zero.
        return allocated_bytes(root()) + allocated_bytes(root() / "sub") + allocated_bytes(root() / "a.bin")
            + 2 * allocated_bytes(root() / "sub/b.bin");
    }

    TempDir dir_;
    TempDir outside_;
};

TEST_F(DeviceSize, CountsOwnBlocksAndEveryLinkButNoSymbolicLink)
{
    EXPECT_EQ(allocated_size_on_device(root(), device()), expected());
    EXPECT_EQ(allocated_size_on_device(root() / "a.bin", device()), allocated_bytes(root() / "a.bin"));
    EXPECT_EQ(allocated_size_on_device(root() / "linked-folder", device()), 0u) << "a root that is a link";
    // The root's device number plus one cannot match the root, so the measurement stops there and
    // does not even count the root's own blocks.
    EXPECT_EQ(allocated_size_on_device(root(), device() + 1), 0u) << "a root on another device";
    EXPECT_EQ(allocated_size_on_device(root() / "missing", device()), 0u);
}

TEST_F(DeviceSize, AFolderThatCannotBeListedCountsNothingNotEvenItself)
{
    fs::create_directories(root() / "locked/inner");
    testing_support::write_file_of_size(root() / "locked/inner/c.bin", 9'000);
    // Permission bits do not stop the superuser, so the tree is handed to an ordinary user and
    // measured as that user.
    testing_support::give_to_unprivileged_user(root());
    testing_support::run_as_unprivileged([&] {
        ::chmod((root() / "locked").c_str(), 0);
        // expected() has no term for "locked", so neither the folder's own blocks nor those of
        // c.bin two levels below may appear.
        EXPECT_EQ(allocated_size_on_device(root(), device()), expected());
        ::chmod((root() / "locked").c_str(), 0755);
    });
}

TEST_F(DeviceSize, StaysOnItsDevice)
{
    fs::create_directories(root() / "mounted");
    // A tmpfs has a device number of its own, so the folder below the root now lies on another
    // device.
    const testing_support::ScopedMount mounted("tmpfs", root() / "mounted", "tmpfs", "size=1m");
    BRISKLANE_SKIP_UNLESS_MOUNTED(mounted.error() != 0,
                                  std::string("a folder on another device: ") + std::strerror(mounted.error()));
    testing_support::write_file_of_size(root() / "mounted/elsewhere.bin", 100'000);
    // Both the 100,000 bytes in the mounted folder and the mounted folder itself must be missing
    // from the sum.
    EXPECT_EQ(allocated_size_on_device(root(), device()), expected());
}

// The answers of "diskutil info -plist /" and "diskutil apfs list -plist", hand-written in the
// tool's layout with the keys the breakdown reads.
std::string plist(std::string_view body)
{
    // The body is inserted without escaping, so callers must pass well-formed XML.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" + std::string(body) + "</plist>\n";
}

std::string boot_info(std::string_view container)
{
    // The container name given here is the key with which the matching entry of the container list
    // is found.
    return plist("<dict>\n\t<key>APFSContainerReference</key>\n\t<string>" + std::string(container)
                 + "</string>\n\t<key>MountPoint</key>\n\t<string>/</string>\n</dict>\n");
}

// Roles and capacity arrive as finished XML elements, not as plain values. That lets a case give a
// volume several roles, or a capacity of the wrong type.
std::string volume(std::string_view roles, std::string_view capacity)
{
    return "\t\t\t\t<dict>\n\t\t\t\t\t<key>CapacityInUse</key>\n\t\t\t\t\t" + std::string(capacity)
           + "\n\t\t\t\t\t<key>Roles</key>\n\t\t\t\t\t<array>" + std::string(roles) + "</array>\n\t\t\t\t</dict>\n";
}

// One entry for the container array, without the document around it. Several can be joined as text
// before containers() wraps them.
std::string apfs_list(std::string_view container, std::string_view volumes)
{
    return "\t\t<dict>\n\t\t\t<key>ContainerReference</key>\n\t\t\t<string>" + std::string(container)
           + "</string>\n\t\t\t<key>Volumes</key>\n\t\t\t<array>\n" + std::string(volumes) + "\t\t\t</array>\n\t\t</dict>\n";
}

std::string containers(std::string_view entries)
{
    return plist("<dict>\n\t<key>Containers</key>\n\t<array>\n" + std::string(entries) + "\t</array>\n</dict>\n");
}

// One pair of tool answers with the byte count expected from them. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct ApfsCase {
    const char* name;
    std::string info;
    std::string list;
    std::uint64_t bytes;
};
// GoogleTest finds this function through the argument's namespace and prints the short name in
// place of the whole structure.
void PrintTo(const ApfsCase& c, std::ostream* os) { *os << c.name; }
class ApfsSystemVolumes : public testing::TestWithParam<ApfsCase> {};

TEST_P(ApfsSystemVolumes, AddsTheSupportRolesOfTheBootContainer)
{
    EXPECT_EQ(apfs_system_volume_bytes(GetParam().info, GetParam().list), GetParam().bytes);
}

// The expected sum is 11,000 + 700 + 80 + 3 = 11,783. The pure Data volume does not count. The
// volume with both Recovery and Data counts once, for its Recovery role.
const std::string kBootContainer = apfs_list(
    "disk3", volume("<string>System</string>", "<integer>11000</integer>")
                 + volume("<string>Data</string>", "<integer>500000</integer>")
                 + volume("<string>Preboot</string>", "<integer>700</integer>")
                 + volume("<string>Recovery</string><string>Data</string>", "<integer>80</integer>")
                 + volume("<string>VM</string>", "<integer>3</integer>")
                 + volume("<string>Update</string>", "<string>9</string>")      // not an integer: adds 0
                 + volume("<string>system</string>", "<integer>100000</integer>"));  // the letter case must match

// In the first two cases another container offers 5 more bytes: one has a different name, the
// other repeats disk3 after the first match. Adding either would give 11,788. In the remaining
// cases no container can be matched, and the answer is 0, not an error.
INSTANTIATE_TEST_SUITE_P(Cases, ApfsSystemVolumes, testing::Values(
    ApfsCase{"boot_container", boot_info("disk3"), containers(apfs_list("disk1", volume("<string>System</string>", "<integer>5</integer>")) + kBootContainer), 11'783},
    ApfsCase{"first_matching_container_only", boot_info("disk3"), containers(kBootContainer + apfs_list("disk3", volume("<string>VM</string>", "<integer>5</integer>"))), 11'783},
    ApfsCase{"container_not_listed", boot_info("disk9"), containers(kBootContainer), 0},
    ApfsCase{"no_container_reference", plist("<dict><key>MountPoint</key><string>/</string></dict>"), containers(kBootContainer), 0},
    ApfsCase{"list_not_a_dictionary", boot_info("disk3"), plist("<array/>"), 0},
    ApfsCase{"unparsable_answers", "Unable to find disk", "", 0}),
    [](const testing::TestParamInfo<ApfsCase>& info) { return info.param.name; });

class DiskBreakdownCommand : public testing::Test {
protected:
    // Points the system root at a temporary folder, so that the applications of the test machine
    // are not measured.
    BreakdownSources sources() const { return BreakdownSources{.system_root = system_.path()}; }

    testing_support::FakeHome home_;
    TempDir system_;
    testing_support::FakeTools tools_;
};

TEST_F(DiskBreakdownCommand, MeasuresTheCategoriesInOrderAndScalesThemIntoTheUsedSpace)
{
    testing_support::write_file_of_size(home_.path() / "Pictures/photo.jpg", 300'000);
    testing_support::write_file_of_size(home_.path() / "Library/Caches/app/blob", 100'000);
    testing_support::write_file_of_size(system_.path() / "Applications/Tool.app/Contents/binary", 50'000);
    testing_support::write_file_of_size(home_.path() / "elsewhere/image.bin", 900'000);
    fs::create_directory_symlink(home_.path() / "elsewhere", home_.path() / ".docker");  // a root that is a link counts 0
    // The two calls are told apart by their last argument: "info -plist /" ends in "/" and gets
    // the boot volume's answer, while "apfs list -plist" falls through to the container list.
    tools_.install_per_argument(
        "diskutil", testing_support::FakeTools::Argument::Last, {{"/", FakeToolSpec{.stdout_text = boot_info("disk3")}}},
        FakeToolSpec{.stdout_text = containers(kBootContainer)});

    const auto breakdown = get_disk_breakdown(sources());
    ASSERT_TRUE(breakdown) << breakdown.error();
    EXPECT_EQ(ids(breakdown->categories),
              (std::vector<std::string>{"photos", "developer", "applications", "documents", "caches", "macos", "other"}));
    const auto size_of = [&](std::size_t i) { return breakdown->categories[i].size; };
    const std::uint64_t device = device_of(home_.path()).value();
    // Three folders form the first category. Movies and Music are not created by this test; a
    // folder that is missing measures 0.
    std::uint64_t media = 0;
    for (const char* folder : {"Pictures", "Movies", "Music"})
        media += allocated_size_on_device(home_.path() / folder, device);
    EXPECT_EQ(size_of(0), media);
    EXPECT_EQ(size_of(1), 0u) << "the linked ~/.docker";
    // The file occupies whole blocks: with blocks of 4096 bytes, 50,000 bytes need 13 of them, or
    // 53,248. The folders around it can add more.
    EXPECT_GT(size_of(2), 50'000u);
    // The exact figure from kBootContainer holds only because the measured sizes fit into the used
    // space; scaling would have reduced it.
    EXPECT_EQ(size_of(5), 11'783u);
    EXPECT_EQ(breakdown->used, breakdown->total - breakdown->free);
    std::uint64_t sum = 0;
    for (const auto& category : breakdown->categories)
        sum += category.size;
    // Holds because "other" receives whatever the six measured categories leave of the used space.
    EXPECT_EQ(sum, breakdown->used) << "the seven parts fill the used space exactly";
    EXPECT_EQ(core::Json(breakdown->categories[2]).dump(),
              R"({"id":"applications","label":"Applications","size":)" + std::to_string(size_of(2)) + "}");
    EXPECT_TRUE(core::Json(*breakdown).dump().starts_with(R"({"volume_name":")"));
}

TEST_F(DiskBreakdownCommand, CachesAndJunkHoldWhatWasMovedToTheDesktopTrash)
{
    testing_support::write_file_of_size(home_.trash() / "moved.bin", 400'000);
    const auto breakdown = get_disk_breakdown(sources());
    ASSERT_TRUE(breakdown) << breakdown.error();
    // Index 4 is "caches". The check is a lower bound because the space taken is counted in whole
    // blocks.
    EXPECT_GE(breakdown->categories[4].size, 400'000u);
}

TEST_F(DiskBreakdownCommand, WithoutTheDiskToolTheSystemPartIsZero)
{
    // A missing tool costs only the figure it would have supplied: the command succeeds and
    // "macos" stays in its place with 0.
    tools_.remove("diskutil");
    const auto breakdown = get_disk_breakdown(sources());
    ASSERT_TRUE(breakdown) << breakdown.error();
    EXPECT_EQ(breakdown->categories.at(5).id, "macos");
    EXPECT_EQ(breakdown->categories.at(5).size, 0u);
}

TEST_F(DiskBreakdownCommand, FailsWithoutAHomeFolder)
{
    tools_.remove("diskutil");
    {
        // The inner block ends this override of HOME before the next one begins.
        const testing_support::ScopedHome unset(std::nullopt);
        EXPECT_EQ(get_disk_breakdown(sources()).error(), "HOME is not set");
    }
    // HOME is set this time but names a folder that does not exist. That is reported differently,
    // with the system's text for error 2.
    const testing_support::ScopedHome missing((home_.path() / "gone").string());
    EXPECT_EQ(get_disk_breakdown(sources()).error(), "Cannot read home folder: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brisklane::storage
