/*
 * Checks how the output of macOS and Linux tools becomes the status record shown before a computer
 * is sold. The parsers are given text directly, while the collector runs against fake tools that a
 * test installs or removes, and so decides which probe answers, fails, hangs or is absent.
 * Together the cases pin down when a field is left empty and when it holds a definite negative
 * answer.
 */
#include "sellprep/sell_prep.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_tools.h"
#include "support/source_fixture.h"
#include "support/temp_dir.h"

namespace brisklane {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;
using testing_support::read_source_fixture;
using testing_support::TempDir;

constexpr std::int64_t may_first_2024 = 1714521600;  // 2024-05-01 00:00:00 UTC
// 45,296 seconds. Added to the day above this is 1714566896, the number the JSON test expects, so
// the time in a backup's name is read as UTC.
constexpr std::int64_t at_123456 = 12 * 3600 + 34 * 60 + 56;

struct BackupCase {
    const char* name;
    std::string_view output;
    // Holds nothing when the output names no usable backup.
    std::optional<std::int64_t> secs;
};
void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.name; }
class LatestBackup : public testing::TestWithParam<BackupCase> {};

TEST_P(LatestBackup, ReadsTheNameOfTheLastLine)
{
    const BackupCase& c = GetParam();
    EXPECT_EQ(sellprep::parse_latest_backup(c.output), c.secs);
}

// The last line counts, and of it the last path part up to the suffix. Month, hour and minute must
// be in range, but a day past the month's end runs on, so April 31 becomes May 1. A plus sign
// before a number is accepted, and the last second before 1970 gives -1. A year of twelve nines
// needs about 3.2e19 seconds, more than the 9.2e18 a signed 64-bit count holds, and must be
// refused instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Names, LatestBackup, testing::Values(
    BackupCase{"backup_suffix", "/Volumes/Backups/Backups.backupdb/Mac/2024-05-01-123456.backup\n", may_first_2024 + at_123456},
    BackupCase{"previous_suffix", "/Volumes/B/2024-05-01-123456.previous", may_first_2024 + at_123456},
    BackupCase{"no_suffix", "2024-05-01-123456", may_first_2024 + at_123456},
    BackupCase{"last_line_counts_crlf", "/Volumes/B/2023-01-01-000000.backup\r\n/Volumes/B/2024-05-01-123456.backup\r\n", may_first_2024 + at_123456},
    BackupCase{"blanks_around", "  /Volumes/B/2024-05-01-123456.backup \t\n", may_first_2024 + at_123456},
    BackupCase{"plus_signs", "+2024-+5-01-123456", may_first_2024 + at_123456},
    BackupCase{"april_31_is_may_1", "2024-04-31-000000", may_first_2024},
    BackupCase{"before_1970", "1969-12-31-235959", -1},
    BackupCase{"time_of_five_bytes", "2024-05-01-12345", std::nullopt},
    BackupCase{"five_pieces", "2024-05-01-123456-1", std::nullopt},
    BackupCase{"hour_24", "2024-05-01-240000", std::nullopt},
    BackupCase{"minute_60", "2024-05-01-126000", std::nullopt},
    BackupCase{"month_13", "2024-13-01-123456", std::nullopt},
    BackupCase{"day_0", "2024-05-00-123456", std::nullopt},
    BackupCase{"year_beyond_64_bit_seconds", "999999999999-01-01-000000", std::nullopt},
    BackupCase{"non_ascii_digit", "2024-05-0\xd9\xa1-123456", std::nullopt},
    BackupCase{"empty_output", "", std::nullopt},
    BackupCase{"no_backup_named", "Failed to mount backup destination, error: Error Domain=TMBackupErrorDomain Code=18\n", std::nullopt}),
    [](const testing::TestParamInfo<BackupCase>& info) { return info.param.name; });

// Byte order puts capital M (0x4D) before small m (0x6D), and names that differ only in case both
// stay. Text that is empty, cut off or of another shape gives an empty list, not an exception.
TEST(BluetoothDevices, ProfilerListsEachNameOnceInByteOrder)
{
    EXPECT_EQ(sellprep::parse_bluetooth_profile(read_source_fixture("sellprep/system_profiler_bluetooth.json")),
              (std::vector<std::string>{"AirPods Pro", "Magic Keyboard", "magic keyboard"}));
    for (const char* broken : {"", "[]", R"({"SPBluetoothDataType":{}})", "{\"SPBluetoothDataType\":["})
        EXPECT_TRUE(sellprep::parse_bluetooth_profile(broken).empty()) << broken;
}

TEST(BluetoothDevices, BluetoothctlListsEachNameOnceInByteOrder)
{
    EXPECT_EQ(sellprep::parse_bluetoothctl_devices(read_source_fixture("sellprep/bluetoothctl_paired.txt")),
              (std::vector<std::string>{"Jo’s AirPods Pro", "Magic Keyboard", "magic keyboard"}));
    EXPECT_TRUE(sellprep::parse_bluetoothctl_devices("No default controller available\n").empty());
}

struct AccountCase {
    const char* name;
    std::optional<FakeToolSpec> tool;  // nothing: the tool is absent
    std::optional<bool> signed_in;
};
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }
class AccountCheck : public testing::TestWithParam<AccountCase> {};

TEST_P(AccountCheck, RunsTheAccountListing)
{
    const AccountCase& c = GetParam();
    FakeTools tools;
    // With the other tools gone and an empty proc_root, only defaults is left to answer.
    tools.remove("tmutil");
    tools.remove("system_profiler");
    tools.remove("bluetoothctl");
    if (c.tool)
        tools.install("defaults", *c.tool);
    else
        tools.remove("defaults");
    TempDir empty;
    sellprep::SellPrepSources sources;
    sources.volumes.proc_root = empty.path();

    EXPECT_EQ(sellprep::collect_sell_prep_status(sources).apple_account_signed_in, c.signed_in);
    if (c.tool) {
        // The recorded arguments start after the program's name. at(0) throws if the tool was
        // never run, which fails the test too.
        EXPECT_EQ(tools.calls("defaults").at(0).argv, (std::vector<std::string>{"read", "MobileMeAccounts", "Accounts"}));
    }
}

// An exit code of 1 means not signed in even if the output mentions an account. Only a tool that
// cannot start leaves the answer open.
INSTANTIATE_TEST_SUITE_P(Outcomes, AccountCheck, testing::Values(
    AccountCase{"account_listed", FakeToolSpec{.stdout_text = "(\n    {\n        AccountID = \"jo@example.com\";\n    }\n)\n"}, true},
    AccountCase{"prints_nothing", FakeToolSpec{}, false},
    AccountCase{"exits_1", FakeToolSpec{.stdout_text = "AccountID", .exit_code = 1}, false},
    AccountCase{"cannot_start", std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<AccountCase>& info) { return info.param.name; });

TEST(SellPrepStatus, LinuxProbesFillTheRecordInItsOrder)
{
    FakeTools tools;
    tools.install("tmutil", {.stdout_text = "/Volumes/Backups/2024-05-01-123456.backup\n"});
    tools.remove("defaults");
    tools.remove("system_profiler");
    // Takes over the device list because system_profiler is absent.
    tools.install("bluetoothctl", {.stdout_text = read_source_fixture("sellprep/bluetoothctl_paired.txt")});
    TempDir empty;
    sellprep::SellPrepSources sources;
    sources.volumes.proc_root = empty.path();

    // ordered_json keeps keys in the order they were added, so the dump checks the field order as
    // well; the plain json type would sort them.
    const nlohmann::ordered_json reply = sellprep::collect_sell_prep_status(sources);
    EXPECT_EQ(reply.dump(), R"({"last_backup_secs":1714566896,"apple_account_signed_in":null,)"
                            R"("bluetooth_devices":["Jo’s AirPods Pro","Magic Keyboard","magic keyboard"],"external_volumes":[]})");
    EXPECT_EQ(tools.calls("bluetoothctl").at(0).argv, (std::vector<std::string>{"--timeout", "5", "devices", "Paired"}));
}

// The tools that exit with 1 print good output, so an empty field shows that the exit code
// overrules the text. A defaults that hangs leaves the account unknown, unlike one that exits with
// 1, which counts as signed out.
TEST(SellPrepStatus, FailedOrHungProbesGiveEmptyFields)
{
    FakeTools tools;
    tools.install("tmutil", {.stdout_text = "/Volumes/B/2024-05-01-123456.backup\n", .exit_code = 1});
    tools.install("defaults", {.hang = true});
    tools.install("system_profiler", {.stdout_text = read_source_fixture("sellprep/system_profiler_bluetooth.json"), .exit_code = 1});
    // Has devices to report, so a wrong fallback would show both in the list and in the recorded
    // calls.
    tools.install("bluetoothctl", {.stdout_text = read_source_fixture("sellprep/bluetoothctl_paired.txt")});
    TempDir empty;
    sellprep::SellPrepSources sources;
    sources.volumes.proc_root = empty.path();
    sources.probe_limit_secs = 1;

    const auto status = sellprep::collect_sell_prep_status(sources);
    EXPECT_EQ(status.last_backup_secs, std::nullopt);
    EXPECT_EQ(status.apple_account_signed_in, std::nullopt);
    // A profiler that ran and failed is the answer; bluetoothctl only stands in for a missing one.
    EXPECT_TRUE(status.bluetooth_devices.empty());
    EXPECT_TRUE(tools.calls("bluetoothctl").empty());
}

}  // namespace
}  // namespace brisklane
