#include "storage/system_data.h"

#include <gtest/gtest.h>

#include <map>

#include "core/json.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/source_fixture.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::FakeTools;
using testing_support::read_source_fixture;

// An empty bytes means the text must be refused, which is different from 0, a valid reading. The
// name becomes part of the test's name, so it has to be unique and limited to letters, digits and
// underscores.
struct SwapCase {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> bytes;
};
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }
class ParseSwapUsage : public testing::TestWithParam<SwapCase> {};

TEST_P(ParseSwapUsage, ReadsTheUsedWord)
{
    EXPECT_EQ(parse_swap_usage(GetParam().text), GetParam().bytes);
}

// Only the used amount varies. The total and free amounts around it are well formed, so a parser
// that picked the wrong field would return a plausible but different number and fail the row.
std::string swap_line(std::string_view used)
{
    return "vm.swapusage: total = 2048.00M  used = " + std::string(used) + "  free = 1536.00M  (encrypted)\n";
}

// Units are powers of 1024: 1.50G is 1.5 * 1,073,741,824 = 1,610,612,736 and 2K is 2 * 1024 =
// 2048. A word that is readable only in part is refused whole, so 1,5M must not come back as 1
// byte or 1 megabyte.
INSTANTIATE_TEST_SUITE_P(Words, ParseSwapUsage, testing::Values(
    SwapCase{"fixture", read_source_fixture("storage/sysctl_vm_swapusage.txt"), 536'870'912},
    SwapCase{"gigabytes", swap_line("1.50G"), 1'610'612'736},
    SwapCase{"kilobytes", swap_line("2K"), 2048},
    SwapCase{"nothing_in_use", swap_line("0.00M"), 0},
    SwapCase{"unknown_unit", swap_line("12T"), std::nullopt},
    SwapCase{"lower_case_unit", swap_line("12m"), std::nullopt},
    SwapCase{"not_a_number", swap_line("1,5M"), std::nullopt},
    SwapCase{"no_used_field", "vm.swapusage: total = 0.00M\n", std::nullopt},
    SwapCase{"empty_word", "used =   \n", std::nullopt}),
    [](const testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

std::string plist(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + std::string(body) + "</plist>\n";
}

struct SupportCase {
    const char* name;
    std::string info;
    std::string list;
    std::optional<std::uint64_t> bytes;
};
void PrintTo(const SupportCase& c, std::ostream* os) { *os << c.name; }
class SupportVolumeBytes : public testing::TestWithParam<SupportCase> {};

TEST_P(SupportVolumeBytes, AddsVolumesWhoseFirstRoleIsASupportRole)
{
    EXPECT_EQ(support_volume_bytes(GetParam().info, GetParam().list), GetParam().bytes);
}

// Zero and no answer are kept apart. A container that is named but not found in the list adds up
// to 0, while a missing container reference, a list without containers or text that is no property
// list gives no value.
INSTANTIATE_TEST_SUITE_P(Answers, SupportVolumeBytes, testing::Values(
    // System is no support role; Data with VM second does not count; the other container neither.
    SupportCase{"fixtures", read_source_fixture("storage/diskutil_info_root.plist"), read_source_fixture("storage/diskutil_apfs_list.plist"), 7832},
    SupportCase{"container_not_listed", plist("<dict><key>APFSContainerReference</key><string>disk9</string></dict>"),
        read_source_fixture("storage/diskutil_apfs_list.plist"), 0},
    SupportCase{"no_container_reference", plist("<dict><key>MountPoint</key><string>/</string></dict>"),
        read_source_fixture("storage/diskutil_apfs_list.plist"), std::nullopt},
    SupportCase{"no_containers", read_source_fixture("storage/diskutil_info_root.plist"), plist("<dict/>"), std::nullopt},
    SupportCase{"not_a_property_list", "Could not find disk: /", read_source_fixture("storage/diskutil_apfs_list.plist"), std::nullopt}),
    [](const testing::TestParamInfo<SupportCase>& info) { return info.param.name; });

// Goes through JSON so the tests check the form that is sent out. Looking up an id that is absent
// inserts an empty value in the map instead of failing there, so the list of ids is compared
// separately.
std::map<std::string, core::Json> items_by_id(const SystemDataBreakdown& breakdown)
{
    std::map<std::string, core::Json> out;
    for (const SystemDataItem& item : breakdown.items)
        out[item.id] = core::Json(item);
    return out;
}

// Keeps order and duplicates, both of which the map above loses.
std::vector<std::string> ids(const SystemDataBreakdown& breakdown)
{
    std::vector<std::string> out;
    for (const SystemDataItem& item : breakdown.items)
        out.push_back(item.id);
    return out;
}

class MeasureSystemData : public testing::Test {
protected:
    // Both roots are temporary folders, which keeps the machine's own system caches and swap table
    // out of the figures. The home is not passed here; the tests change it through home_ or
    // ScopedHome.
    SystemDataSources sources() const { return {.system_root = system_.path(), .proc_root = proc_.path()}; }

    testing_support::FakeHome home_;
    testing_support::TempDir system_;
    testing_support::TempDir proc_;
    FakeTools tools_;
};

TEST_F(MeasureSystemData, ListsEveryPartFromTheToolsAndFolders)
{
    tools_.install("tmutil", FakeToolSpec{.stdout_text = read_source_fixture("storage/tmutil_listlocalsnapshots.txt")});
    tools_.install("sysctl", FakeToolSpec{.stdout_text = read_source_fixture("storage/sysctl_vm_swapusage.txt")});
    // The two diskutil questions are told apart by their first argument. Any other first argument
    // exits with 1, so an unexpected question cannot pass as an answer.
    tools_.install_per_argument("diskutil", FakeTools::Argument::First,
        {{"info", FakeToolSpec{.stdout_text = read_source_fixture("storage/diskutil_info_root.plist")}},
         {"apfs", FakeToolSpec{.stdout_text = read_source_fixture("storage/diskutil_apfs_list.plist")}}},
        FakeToolSpec{.exit_code = 1});
    testing_support::write_file_of_size(home_.path() / "Library/Caches/app/blob", 300'000);
    testing_support::write_file_of_size(system_.path() / "Library/Caches/system.bin", 100'000);
    testing_support::write_file_of_size(home_.path() / "Library/Logs/app.log", 50'000);
    testing_support::write_file_of_size(home_.path() / "Library/Developer/Xcode/build.o", 70'000);
    fs::create_symlink(home_.path() / "Library/Developer", home_.path() / "Library/Caches/link");  // counts nothing

    const auto breakdown = measure_system_data(sources());
    // The order is part of the check. ios_backups is expected although the test creates no backup
    // folder, and its bytes must still be a number, since the sum below reads it as one.
    EXPECT_EQ(ids(breakdown), (std::vector<std::string>{"purgeable", "snapshots", "swap", "apfs_system", "caches", "logs",
        "developer", "ios_backups"}));
    auto items = items_by_id(breakdown);
    // Comparing the whole text pins the key order too, and shows that bytes stays present as null
    // when there is only a count.
    EXPECT_EQ(items["snapshots"].dump(), R"({"id":"snapshots","label":"Local snapshots","bytes":null,"count":3,)"
        R"("explain":"Time Machine and macOS-update snapshots. Their size is shared with your files, so macOS reports a count, not bytes.",)"
        R"("cleanable":true,"view":"snapshots"})");
    EXPECT_EQ(items["swap"]["bytes"], 536'870'912u);
    EXPECT_EQ(items["apfs_system"]["bytes"], 7832u);
    EXPECT_EQ(items["ios_backups"]["cleanable"], false);
    EXPECT_EQ(items["developer"]["view"], "devjunk");

    const std::uint64_t caches = items["caches"]["bytes"];
    EXPECT_GE(caches, 400'000u);
    // The two cache files make 400,000 bytes, and the bound leaves 20,480 above that. Following
    // the link would add the 70,000 bytes of build.o and break it.
    EXPECT_LT(caches, 400'000u + 5 * 4096) << "the link into the developer folder is not followed";
    std::uint64_t sum = 0;
    for (const char* id : {"apfs_system", "caches", "logs", "developer", "ios_backups"})
        sum += items[id]["bytes"].get<std::uint64_t>();
    EXPECT_EQ(breakdown.measured_bytes, sum) << "purgeable space and swap stay out of the total";
}

TEST_F(MeasureSystemData, WithoutToolsOrHomeLeavesThosePartsOut)
{
    tools_.remove("tmutil");
    tools_.remove("sysctl");
    tools_.remove("diskutil");
    // Used is the fourth column and counts units of 1024 bytes, so 1024 there means 1,048,576
    // bytes. Reading the Size column instead would give about 2 GiB.
    testing_support::write_text_file(proc_.path() / "swaps",
        "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n/swapfile                               file\t\t2097148\t\t1024\t\t-2\n");
    // Has to stay in scope until the measurement is done. Without a home, developer and
    // ios_backups disappear, while caches and logs remain in the list.
    const testing_support::ScopedHome no_home(std::nullopt);

    const auto breakdown = measure_system_data(sources());
    EXPECT_EQ(ids(breakdown), (std::vector<std::string>{"purgeable", "swap", "caches", "logs"}));
    EXPECT_EQ(items_by_id(breakdown)["swap"]["bytes"], 1024u * 1024u) << "the kernel's swap table stands in for sysctl";
}

}  // namespace
}  // namespace brisklane::storage
