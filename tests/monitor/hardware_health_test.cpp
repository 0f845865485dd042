/*
 * Checks how battery and drive facts are read on macOS and Linux and turned into one status:
 * Healthy, Degraded or Unknown. Parser tests pass text straight in, in the layouts of
 * system_profiler, diskutil, lsblk and smartctl. Tests of a whole read put fake tools in place
 * and, for Linux, a temporary folder as the sysfs root; those tests remove the macOS tools first,
 * so the facts must come from lsblk, smartctl and sysfs. Unknown stands for a missing verdict and
 * is kept apart from a bad one.
 */
#include "monitor/hardware_health.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/fake_tools.h"
#include "support/source_fixture.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;

// Hand-written in the layout of `system_profiler SPPowerDataType`; `@` stands for the lines a
// case puts into the battery's health section.
std::string profiler_text(std::string_view health_lines)
{
    // The charge section is always there, so a battery with no health lines still leaves plenty of
    // battery text around the gap. The marker occurs once in this text, so a single replacement is
    // enough.
    std::string text =
        "Power:\n\n"
        "    Battery Information:\n\n"
        "      Model Information:\n"
        "          Serial Number: F8Y2341XYZ\n"
        "          Device Name: bq40z651\n"
        "      Charge Information:\n"
        "          The battery's charge is below warning level: No\n"
        "          Fully Charged: Yes\n"
        "          State of Charge (%): 100\n"
        "      Health Information:\n"
        "@"
        "\n    System Power Settings:\n\n"
        "      AC Power:\n"
        "          System Sleep Timer (Minutes): 1\n";
    text.replace(text.find('@'), 1, health_lines);
    return text;
}

// An empty optional means that the fact must be reported as absent, not as zero. When present is
// false the remaining fields are not looked at.
struct BatteryCase {
    const char* name;
    const char* health_lines;
    bool present;
    std::optional<std::uint32_t> cycles;
    std::optional<std::uint32_t> capacity;
    const char* condition;
    HealthStatus status;
};
void PrintTo(const BatteryCase& c, std::ostream* os) { *os << c.name; }
class BatteryHealthFromProfiler : public testing::TestWithParam<BatteryCase> {};

TEST_P(BatteryHealthFromProfiler, ReadsTheFactsAndJudgesThem)
{
    const BatteryCase& c = GetParam();
    const auto battery = parse_battery_health(profiler_text(c.health_lines));
    // This must be a fatal assertion: if the two disagree, the lines below would read an empty
    // optional or skip the comparison.
    ASSERT_EQ(battery.has_value(), c.present);
    if (!battery)
        return;
    EXPECT_EQ(battery->cycle_count, c.cycles);
    EXPECT_EQ(battery->max_capacity_percent, c.capacity);
    EXPECT_EQ(battery->condition, c.condition);
    EXPECT_EQ(battery->status, c.status);
}

// Two facts decide the status. A capacity below 80 degrades it even when the condition is Normal,
// so 79 is Degraded and 80 is Healthy; a recommended service degrades it even at 95. Normal is
// recognised in any case, but the text is kept as written. A capacity of 100 alone is enough for
// Healthy, while a cycle count alone gives Unknown. A value that can't be read counts as absent,
// and an empty one does not block a later line with the same key.
INSTANTIATE_TEST_SUITE_P(Profiler, BatteryHealthFromProfiler, testing::Values(
    BatteryCase{"no_battery", "", false, {}, {}, "", HealthStatus::Unknown},
    BatteryCase{"normal", "          Cycle Count: 212\n          Condition: Normal\n          Maximum Capacity: 91%\n",
                true, 212, 91, "Normal", HealthStatus::Healthy},
    BatteryCase{"low_capacity_with_normal", "          Condition: Normal\n          Maximum Capacity: 79%\n",
                true, {}, 79, "Normal", HealthStatus::Degraded},
    BatteryCase{"eighty_is_not_low", "          Condition: Normal\n          Maximum Capacity: 80%\n",
                true, {}, 80, "Normal", HealthStatus::Healthy},
    BatteryCase{"service_recommended", "          Condition: Service Recommended\n          Maximum Capacity: 95%\n",
                true, {}, 95, "Service Recommended", HealthStatus::Degraded},
    BatteryCase{"condition_in_capitals", "          Condition: NORMAL\n", true, {}, {}, "NORMAL", HealthStatus::Healthy},
    BatteryCase{"cycle_count_alone", "          Cycle Count: 350\n", true, 350, {}, "", HealthStatus::Unknown},
    BatteryCase{"double_percent_sign", "          Maximum Capacity: 100%%\n", true, {}, 100, "", HealthStatus::Healthy},
    BatteryCase{"capacity_not_a_number", "          Cycle Count: 5\n          Maximum Capacity: n/a\n",
                true, 5, {}, "", HealthStatus::Unknown},
    BatteryCase{"later_value_after_an_empty_one", "          Cycle Count:\n          Cycle Count: 17\n",
                true, 17, {}, "", HealthStatus::Unknown}),
    [](const testing::TestParamInfo<BatteryCase>& info) { return info.param.name; });

// Hand-written in the layout of `diskutil info`.
constexpr std::string_view volume_info =
    "   Device Identifier:         disk3s1s1\n"
    "   Device Node:               /dev/disk3s1s1\n"
    "   Whole:                     No\n"
    "   Part of Whole:             disk3\n"
    "   Volume Name:               Macintosh HD\n"
    "   Mounted:                   Yes\n"
    "   Mount Point:               /\n"
    "   APFS Physical Store:       disk3s2\n"
    "   Protocol:                  Apple Fabric\n"
    "   SMART Status:              Verified\n"
    "   Solid State:               Yes\n";
// This text says Failing where the volume's text says Verified, so the test can tell which of the
// two decided the verdict. The model name appears only here.
constexpr std::string_view disk_info =
    "   Device Identifier:         disk3\n"
    "   Device / Media Name:       APPLE SSD AP0512Z\n"
    "   Protocol:                  Apple Fabric\n"
    "   SMART Status:              Failing\n"
    "   Solid State:               Yes\n";

TEST(BootDisk, TheWholeDiskOfThePhysicalStoreIsAskedSecond)
{
    // Only a partition suffix after the number is cut off. The s inside the word disk must not be
    // taken for its start, so names without such a suffix come back unchanged.
    EXPECT_EQ(whole_disk_name("disk0s2"), "disk0");
    EXPECT_EQ(whole_disk_name("disk"), "disk");
    EXPECT_EQ(whole_disk_name("media"), "media");

    FakeTools tools;
    // The second argument is what diskutil is asked about: / gets the volume's text, anything else
    // the disk's text.
    tools.install_script("diskutil", std::string("if [ \"$2\" = / ]; then cat <<'EOF'\n") + std::string(volume_info)
        + "EOF\nelse cat <<'EOF'\n" + std::string(disk_info) + "EOF\nfi\n");
    tools.remove("system_profiler");
    const auto health = read_power_and_disk_health();
    const auto calls = tools.calls("diskutil");
    // The first call asks about /, and its answer names the store disk3s2. Cutting the partition
    // off gives disk3, the argument of the second call.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"info", "disk3"}));
    EXPECT_EQ(calls[1].env.at("LC_ALL"), "C") << "the tools must answer with the English keys";
    EXPECT_EQ(health.disk.model, "APPLE SSD AP0512Z");
    EXPECT_EQ(health.disk.smart_status, "Failing") << "the whole disk's text comes first";
    EXPECT_EQ(health.disk.status, HealthStatus::Degraded);
    EXPECT_TRUE(health.disk.solid_state);
}

TEST(BootDisk, StatusesOfTheBootDisk)
{
    // The verdict is passed as the whole disk's text, with nothing from the volume. Case does not
    // matter here, unlike in the drive list further down, where a lower-case verified stays
    // Unknown.
    const auto status = [](std::string smart) {
        return parse_disk_health("   SMART Status:   " + smart + "\n", "").status;
    };
    EXPECT_EQ(status("verified"), HealthStatus::Healthy);
    EXPECT_EQ(status("Not Supported"), HealthStatus::Unknown);
    EXPECT_EQ(status("Failing"), HealthStatus::Degraded);
    // Without a physical store, the volume's own text is all there is.
    const auto alone = parse_disk_health("", "   Device / Media Name:  Untitled\n   Solid State: no\n");
    EXPECT_EQ(alone.model, "Untitled");
    EXPECT_FALSE(alone.solid_state);
    EXPECT_EQ(alone.status, HealthStatus::Unknown);
}

// Hand-written in the form of `diskutil info -plist`: `@` stands for the case's members.
std::string drive_plist(std::string_view members)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n@</dict>\n</plist>\n";
    // The XML around the members holds no other marker, so the first match is the right place.
    text.replace(text.find('@'), 1, members);
    return text;
}

TEST(DriveList, ReadsEachDiskAndLeavesOutVirtualOnes)
{
    // The two sizes differ widely, so a mix-up between the keys would show at once. The spaces
    // around the media name must be trimmed.
    const auto internal = parse_drive_plist(drive_plist(
        "<key>DeviceIdentifier</key><string>disk0</string>\n<key>Internal</key><true/>\n"
        "<key>SolidState</key><true/>\n<key>BusProtocol</key><string>Apple Fabric</string>\n"
        "<key>MediaName</key><string> APPLE SSD AP0512Z </string>\n<key>Size</key><integer>1</integer>\n"
        "<key>TotalSize</key><integer>500277790720</integer>\n<key>SMARTStatus</key><string>Verified</string>\n"
        "<key>VirtualOrPhysical</key><string>Physical</string>\n"));
    ASSERT_TRUE(internal);
    EXPECT_EQ(internal->id, "disk0");
    EXPECT_EQ(internal->model, "APPLE SSD AP0512Z");
    EXPECT_EQ(internal->size_bytes, 500277790720u) << "TotalSize wins over Size";
    EXPECT_EQ(internal->status, HealthStatus::Healthy);
    EXPECT_EQ(internal->summary, "No failure predicted by S.M.A.R.T.");

    // This drive has neither TotalSize nor a verdict. Its size comes from Size, and the missing
    // verdict becomes Not Supported with the status Unknown, so an enclosure that hides the data
    // is not reported as a failing drive.
    const auto usb = parse_drive_plist(drive_plist(
        "<key>DeviceIdentifier</key><string>disk4</string>\n<key>BusProtocol</key><string>USB</string>\n"
        "<key>Size</key><integer>2000398934016</integer>\n"));
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->smart_status, "Not Supported");
    EXPECT_EQ(usb->status, HealthStatus::Unknown);
    EXPECT_EQ(usb->summary, "This drive doesn't report S.M.A.R.T. status to macOS (common for USB enclosures).");
    EXPECT_EQ(usb->size_bytes, 2000398934016u);

    const auto lower = parse_drive_plist(drive_plist(
        "<key>DeviceIdentifier</key><string>disk5</string>\n<key>SMARTStatus</key><string>verified</string>\n"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->status, HealthStatus::Unknown) << "the drive list compares exactly";

    // A drive is refused when it is virtual, when it has no identifier, or when the text is no
    // property list.
    EXPECT_FALSE(parse_drive_plist(drive_plist(
        "<key>DeviceIdentifier</key><string>disk6</string>\n<key>VirtualOrPhysical</key><string>Virtual</string>\n")));
    EXPECT_FALSE(parse_drive_plist(drive_plist("<key>Internal</key><true/>\n")));
    EXPECT_FALSE(parse_drive_plist("not a property list"));
}

TEST(DriveList, ListsThroughTheToolInternalFirstThenByIdBytes)
{
    // Only WholeDisks is read. Its order is kept at this stage, and the integer among the strings
    // is skipped without losing the entries after it.
    const std::string listing = drive_plist(
        "<key>AllDisks</key><array><string>disk0</string></array>\n"
        "<key>WholeDisks</key><array><string>disk2</string><integer>7</integer><string>disk10</string>"
        "<string>disk0</string><string>disk9</string></array>\n");
    EXPECT_EQ(parse_whole_disks(listing), (std::vector<std::string>{"disk2", "disk10", "disk0", "disk9"}));

    const auto member = [](const char* id, bool internal) {
        return drive_plist(std::string("<key>DeviceIdentifier</key><string>") + id + "</string>\n<key>Internal</key>"
            + (internal ? "<true/>" : "<false/>") + "\n");
    };
    FakeTools tools;
    const fs::path answers = tools.dir() / "answers";
    fs::create_directory(answers);
    std::ofstream(answers / "physical") << listing;
    std::ofstream(answers / "disk2") << member("disk2", false);
    std::ofstream(answers / "disk10") << member("disk10", true);
    std::ofstream(answers / "disk0") << member("disk0", true);
    std::ofstream(answers / "disk9") << "garbage: the disk went away";
    // The third argument picks the answer file: physical for the listing, a disk id for the
    // details of one disk.
    tools.install_script("diskutil", "cat \"" + answers.string() + "/$3\"\n");
    std::vector<std::string> order;
    for (const auto& drive : read_drive_health())
        order.push_back(drive.id);
    // The internal disks disk0 and disk10 come first, then the external disk2. Within a group ids
    // compare as bytes, so disk10 would also sort before disk2 if both were internal. The answer
    // for disk9 can't be parsed, and that disk is dropped without spoiling the rest.
    EXPECT_EQ(order, (std::vector<std::string>{"disk0", "disk10", "disk2"}));
}

// Hand-written in the form of `lsblk -J -b -o NAME,TYPE,MODEL,TRAN,ROTA,RM,HOTPLUG,SIZE,MOUNTPOINTS`.
constexpr std::string_view lsblk_json = R"({
   "blockdevices": [
      {"name":"zram0", "type":"disk", "model":null, "tran":null, "rota":false, "rm":false, "hotplug":false,
       "size":8589934592, "mountpoints":["[SWAP]"]},
      {"name":"sda", "type":"disk", "model":"Portable SSD T7  ", "tran":"usb", "rota":false, "rm":false,
       "hotplug":true, "size":1000204886016, "mountpoints":[null],
       "children":[{"name":"sda1", "type":"part", "mountpoints":["/media/usb"]}]},
      {"name":"nvme0n1", "type":"disk", "model":"Samsung SSD 980 PRO 1TB", "tran":"nvme", "rota":false,
       "rm":false, "hotplug":false, "size":1000204886016, "mountpoints":[null],
       "children":[{"name":"nvme0n1p1", "type":"part", "mountpoints":["/boot/efi"]},
                   {"name":"nvme0n1p2", "type":"part", "mountpoints":["/"]}]},
      {"name":"loop0", "type":"loop", "size":4096, "mountpoints":["/snap/core/1"]},
      {"name":"sr0", "type":"rom", "model":"DVD", "tran":"sata", "rota":true, "size":1073741312, "mountpoints":[null]}
   ]
})";

TEST(LinuxDrives, WholeDisksAndTheOneHoldingRoot)
{
    const auto drives = parse_lsblk_drives(lsblk_json);
    // The type alone does not settle this: zram0 calls itself a disk and still has to be left out,
    // while loop0 and sr0 have types of their own.
    ASSERT_EQ(drives.drives.size(), 2u) << "memory-backed, loop and optical devices are no drives";
    // The input names sda first, but the internal drive leads the result, as in the list read
    // through diskutil.
    EXPECT_EQ(drives.drives[0].id, "nvme0n1");
    EXPECT_TRUE(drives.drives[0].internal);
    EXPECT_EQ(drives.drives[0].protocol, "NVMe");
    EXPECT_EQ(drives.drives[1].id, "sda");
    // The disk has rm set to false, so that flag alone would make it look internal; its usb
    // transport and hotplug flag say otherwise.
    EXPECT_FALSE(drives.drives[1].internal);
    EXPECT_EQ(drives.drives[1].model, "Portable SSD T7");
    EXPECT_EQ(drives.drives[1].smart_status, "Not Supported");
    // The mount point / sits on a child entry, while the disk itself has only a null one. The
    // search must go down to the partitions and then report the disk that holds them.
    ASSERT_TRUE(drives.boot);
    EXPECT_EQ(drives.boot->id, "nvme0n1") << "the root file system sits on its second partition";
    EXPECT_TRUE(drives.boot->solid_state);
    // Valid JSON without the device list gives an empty result, not an error.
    EXPECT_FALSE(parse_lsblk_drives("{}").boot);
}

// The verdict has three states: true for passed, false for failing, and nullopt when the report
// holds none. Treating nullopt as false would make every drive without S.M.A.R.T. data look
// broken.
struct SmartFixtureCase {
    const char* name;
    const char* fixture;  // in tests/fixtures/smartctl
    const char* model;
    std::optional<bool> passed;
};
void PrintTo(const SmartFixtureCase& c, std::ostream* os) { *os << c.name; }
class SmartctlReport : public testing::TestWithParam<SmartFixtureCase> {};

TEST_P(SmartctlReport, GivesTheModelAndTheVerdict)
{
    const SmartFixtureCase& c = GetParam();
    const auto report = parse_smartctl_report(testing_support::read_source_fixture(fs::path("smartctl") / c.fixture));
    EXPECT_EQ(report.model, c.model);
    EXPECT_EQ(report.passed, c.passed);
}

// Bridges, virtual disks, a missing device and text that is not JSON all end the same way, with an
// empty model and no verdict, so a caller needs no separate error path.
INSTANTIATE_TEST_SUITE_P(Fixtures, SmartctlReport, testing::Values(
    SmartFixtureCase{"ata_passed", "ata_passed.json", "Samsung SSD 870 EVO 1TB", true},
    SmartFixtureCase{"nvme_failing", "nvme_failing.json", "WDC WDS500G2B0C-00PXH0", false},
    SmartFixtureCase{"usb_bridge", "usb_bridge.json", "", std::nullopt},
    SmartFixtureCase{"virtio_disk", "virtio_disk.json", "", std::nullopt},
    SmartFixtureCase{"missing_device", "missing_device.json", "", std::nullopt},
    SmartFixtureCase{"not_json", "README.md", "", std::nullopt}),
    [](const testing::TestParamInfo<SmartFixtureCase>& info) { return info.param.name; });

struct ApplyCase {
    const char* name;
    SmartReport report;
    const char* sysfs_model;
    const char* model;
    const char* smart_status;
    HealthStatus status;
};
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }
class SmartOnADrive : public testing::TestWithParam<ApplyCase> {};

TEST_P(SmartOnADrive, SetsTheVerdictAndTheBestKnownModel)
{
    const ApplyCase& c = GetParam();
    // The drive starts with a 16-character model from lsblk and no verdict, so each case shows
    // what the report and sysfs add to it.
    DriveHealth drive = parse_lsblk_drives(R"({"blockdevices":[{"name":"sda","type":"disk","model":"ST2000DM008-2FR1"}]})")
                            .drives.at(0);
    // The model in the report wins, here the longer ST2000DM008-2FR102. Without one, the sysfs
    // text is used with its trailing spaces and line break removed. If both are empty, the model
    // already in the drive must survive.
    apply_smart_report(drive, c.report, c.sysfs_model);
    EXPECT_EQ(drive.model, c.model);
    EXPECT_EQ(drive.smart_status, c.smart_status);
    EXPECT_EQ(drive.status, c.status);
    // The text for a drive without a verdict can mention macOS, which would be wrong for a drive
    // read on Linux.
    EXPECT_EQ(drive.summary.find("macOS"), std::string::npos) << drive.summary;
}

// The report's optional verdict maps directly: true to Verified and Healthy, false to Failing and
// Degraded, nullopt to Not Supported and Unknown.
INSTANTIATE_TEST_SUITE_P(Reports, SmartOnADrive, testing::Values(
    ApplyCase{"passed", {"ST2000DM008-2FR102", true}, "ST2000DM008-2FR1\n", "ST2000DM008-2FR102", "Verified",
        HealthStatus::Healthy},
    ApplyCase{"failed", {"", false}, "ST2000DM008-2FR1  \n", "ST2000DM008-2FR1", "Failing", HealthStatus::Degraded},
    ApplyCase{"none", {"", std::nullopt}, "", "ST2000DM008-2FR1", "Not Supported", HealthStatus::Unknown}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

// Hand-written in lsblk's JSON form: one NVMe disk holding "/", whose model lsblk does not know.
constexpr std::string_view nvme_root_lsblk = R"({"blockdevices":[
    {"name":"nvme0n1", "type":"disk", "model":null, "tran":"nvme", "rota":false, "rm":false, "hotplug":false,
     "size":500107862016, "mountpoints":[null], "children":[{"name":"nvme0n1p2", "type":"part", "mountpoints":["/"]}]}]})";

TEST(LinuxBootDisk, TheVerdictComesFromSmartctlAndTheModelFromSysfs)
{
    testing_support::TempDir sys;
    fs::create_directories(sys.path() / "block/nvme0n1/device");
    // The padding after the model and the line break must not reach the result. lsblk gives null
    // for this disk, so sysfs is the only source of the name once smartctl is gone.
    std::ofstream(sys.path() / "block/nvme0n1/device/model") << "WDC WDS500G2B0C-00PXH0                  \n";
    FakeTools tools;
    tools.remove("system_profiler");
    tools.remove("diskutil");
    tools.install("lsblk", {.stdout_text = std::string(nvme_root_lsblk)});
    // The answer is chosen by the last argument, the device path. The report for the right disk
    // comes with exit status 8 and must still be parsed; another device would get status 2 and no
    // report.
    tools.install_per_argument("smartctl", FakeTools::Argument::Last,
        {{"/dev/nvme0n1", {.stdout_text = testing_support::read_source_fixture("smartctl/nvme_failing.json"), .exit_code = 8}}},
        {.exit_code = 2});

    const auto health = read_power_and_disk_health(sys.path());
    EXPECT_EQ(health.disk.model, "WDC WDS500G2B0C-00PXH0");
    EXPECT_EQ(health.disk.smart_status, "Failing") << "a failing disk's report comes with a status that is not 0";
    EXPECT_EQ(health.disk.status, HealthStatus::Degraded);
    // One read may run smartctl only once. The option -n standby keeps smartctl from waking a
    // sleeping disk just to ask for its health.
    ASSERT_EQ(tools.calls("smartctl").size(), 1u);
    EXPECT_EQ(tools.calls("smartctl")[0].argv,
        (std::vector<std::string>{"--json", "-H", "-i", "-n", "standby", "/dev/nvme0n1"}));
    // The drive list goes through the same tools and must reach the same verdict as the boot disk.
    const auto drives = read_drive_health(sys.path());
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].smart_status, "Failing");

    // Removing the tool halfway separates the two sources: the model stays because it comes from
    // sysfs, while the verdict goes back to Not Supported.
    tools.remove("smartctl");
    const auto without = read_power_and_disk_health(sys.path());
    EXPECT_EQ(without.disk.model, "WDC WDS500G2B0C-00PXH0") << "sysfs still names the disk";
    EXPECT_EQ(without.disk.smart_status, "Not Supported");
    EXPECT_EQ(without.disk.status, HealthStatus::Unknown);
}

TEST(LinuxBattery, TheKernelsFactsInTheProfilersTerms)
{
    testing_support::TempDir sys;
    const fs::path battery = sys.path() / "class/power_supply/BAT0";
    fs::create_directories(battery);
    // Each call opens the file anew and replaces its content, so the later calls change one fact
    // and leave the others as they were. The line break follows the form of sysfs files.
    const auto write = [&](const char* name, const char* value) { std::ofstream(battery / name) << value << '\n'; };
    write("type", "Battery");
    write("cycle_count", "412");
    write("energy_full", "39000000");
    // 39,000,000 of 52,000,000 is 75 %, below the limit of 80 that also applies to the profiler's
    // text. The status is therefore Degraded although the kernel calls the health Good, which is
    // reported as Normal.
    write("energy_full_design", "52000000");
    write("health", "Good");
    FakeTools tools;
    tools.remove("system_profiler");
    tools.remove("diskutil");
    const auto health = read_power_and_disk_health(sys.path());
    ASSERT_TRUE(health.battery);
    EXPECT_EQ(health.battery->cycle_count, 412u);
    EXPECT_EQ(health.battery->max_capacity_percent, 75u);
    EXPECT_EQ(health.battery->condition, "Normal");
    EXPECT_EQ(health.battery->status, HealthStatus::Degraded) << "75 % of its design capacity is left";

    // A health word other than Good is passed on as it stands. The capacity is raised to about 96
    // % of the design value, so it is no longer low when the condition is read.
    write("health", "Overheat");
    write("energy_full", "50000000");
    EXPECT_EQ(read_power_and_disk_health(sys.path()).battery->condition, "Overheat");
    // This root has no power_supply folder at all. The result must be an absent battery, not one
    // with empty facts.
    testing_support::TempDir none;
    EXPECT_FALSE(read_power_and_disk_health(none.path()).battery) << "a desktop without a battery";
}

}  // namespace
}  // namespace brisklane::monitor
