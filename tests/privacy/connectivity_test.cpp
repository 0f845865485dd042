/*
 * Tests the readers behind the connectivity page data: Wi-Fi status, Bluetooth devices and the
 * public address lookup. Report text goes straight into wifi_status and bluetooth_devices in table
 * tests, and read_connectivity is then run against a fake system_profiler to check the joined
 * JSON. The address lookup talks to a local HTTPS server whose certificate comes from a test
 * authority, so a test decides what is trusted by the ca_file it passes. The server's list of
 * requested targets shows whether a refusal came before or after a request was sent.
 */
#include "privacy/connectivity.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/https_server.h"

namespace brisklane::privacy {
namespace {

using testing_support::CannedReply;
using testing_support::FakeHome;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;
using testing_support::LocalHttpsServer;
using testing_support::TestAuthority;

// An abridged `system_profiler SPAirPortDataType` report around its current-network block.
std::string airport_report(const std::string& block)
{
    // The block is placed between two headings of equal indentation, so callers indent a network
    // name by 12 spaces and its fields by 14. The Cafe entry after it is a trap: a reader that
    // runs past the end of the block would report -80, while cases such as two_colons_go expect no
    // rssi.
    return "Wi-Fi:\n\n      Interfaces:\n        en0:\n          Card Type: Wi-Fi  (0x14E4, 0x4387)\n"
           "          Status: Connected\n          Current Network Information:\n" + block +
           "          Other Local Wi-Fi Networks:\n            Cafe:\n              Signal / Noise: -80 dBm / -90 dBm\n";
}

// For ssid and phy_mode a null pointer and an empty string are different expectations:
// later_mode_replaces wants an empty mode, not an absent one.
struct WifiCase {
    const char* name;
    std::string report;
    bool connected;
    const char* ssid;  // nullptr: null
    std::optional<std::int32_t> rssi;
    const char* phy_mode;  // nullptr: null
};
void PrintTo(const WifiCase& c, std::ostream* os) { *os << c.name; }
class WifiReport : public ::testing::TestWithParam<WifiCase> {};

TEST_P(WifiReport, ReadsTheCurrentNetworkBlock)
{
    const WifiCase& c = GetParam();
    const auto status = wifi_status(c.report);
    // Must stop the test on failure, since the checks below dereference status.
    ASSERT_TRUE(status);
    EXPECT_EQ(status->connected, c.connected);
    EXPECT_EQ(status->ssid, c.ssid ? std::optional<std::string>(c.ssid) : std::nullopt);
    EXPECT_EQ(status->rssi, c.rssi);
    EXPECT_EQ(status->phy_mode, c.phy_mode ? std::optional<std::string>(c.phy_mode) : std::nullopt);
    // The table holds no bar count; it is derived from the expected rssi, so -56 must give 3 bars
    // and a missing signal 0. The thresholds themselves are pinned in BarsFollowTheStrength.
    EXPECT_EQ(status->bars, signal_bars(c.rssi));
}

// When a field repeats, the last line wins even if it holds nothing usable: -50 followed by
// "strong" leaves no rssi, and an empty PHY Mode replaces 802.11n. A redacted name costs only the
// ssid, as the -40 below it is still read. Without a block, the Status line decides whether the
// result is connected.
INSTANTIATE_TEST_SUITE_P(Reports, WifiReport, ::testing::Values(
    WifiCase{"full_block", airport_report("            Home:\n              PHY Mode: 802.11ax\n"
                                          "              Signal / Noise: -56 dBm / -94 dBm\n"), true, "Home", -56, "802.11ax"},
    WifiCase{"redacted_name_still_reads_the_block", airport_report("            <REDACTED>:\n              Signal / Noise: -40 dBm / -90 dBm\n"),
             true, nullptr, -40, nullptr},
    WifiCase{"two_colons_go", airport_report("            Lab::\n"), true, "Lab", std::nullopt, nullptr},
    WifiCase{"unreadable_signal_resets", airport_report("            Lab:\n              Signal / Noise: -50 dBm\n"
                                                        "              Signal / Noise: strong\n"), true, "Lab", std::nullopt, nullptr},
    WifiCase{"later_mode_replaces", airport_report("            Lab:\n              PHY Mode: 802.11n\n              PHY Mode:\n"),
             true, "Lab", std::nullopt, ""},
    WifiCase{"no_block_but_connected", "Wi-Fi:\n  Interfaces:\n    en0:\n      Status: Connected\n", true, nullptr, std::nullopt, nullptr},
    WifiCase{"no_block_not_connected", "Wi-Fi:\n  Interfaces:\n    en0:\n      Status: Off\n", false, nullptr, std::nullopt, nullptr}),
    [](const ::testing::TestParamInfo<WifiCase>& info) { return std::string(info.param.name); });

TEST(WifiReportSignal, BarsFollowTheStrength)
{
    // The rows sit on both sides of each step: -55 and -56, -65 and -66, -75 and -76, -85 and -86.
    // A missing strength gives 0 bars, the same as one too weak to count.
    const std::pair<std::optional<std::int32_t>, int> rows[] = {{-30, 4}, {-55, 4}, {-56, 3}, {-65, 3}, {-66, 2},
                                                                {-75, 2}, {-76, 1}, {-85, 1}, {-86, 0}, {std::nullopt, 0}};
    for (const auto& [rssi, bars] : rows)
        EXPECT_EQ(signal_bars(rssi), bars) << rssi.value_or(0);
    // A blank report gives no status at all, unlike a report without a network block, which gives
    // a status with connected set to false.
    EXPECT_FALSE(wifi_status(" \n\t\n"));
    EXPECT_EQ(wifi_status(airport_report("            L:\n              Signal / Noise: +7 dBm\n"))->rssi, 7);
    // 2147483648 is one more than a 32-bit signed integer can hold, so the strength must be
    // dropped, not wrapped to a negative number.
    EXPECT_EQ(wifi_status(airport_report("            L:\n              Signal / Noise: 2147483648 dBm\n"))->rssi, std::nullopt);
}

struct BluetoothCase {
    const char* name;
    const char* report;  // in the -json form of system_profiler
    // Null means the report could not be used; an empty list means a controller was found with
    // nothing connected.
    std::optional<std::vector<std::string>> devices;  // "name=percent" or "name=null"
};
void PrintTo(const BluetoothCase& c, std::ostream* os) { *os << c.name; }
class BluetoothReport : public ::testing::TestWithParam<BluetoothCase> {};

TEST_P(BluetoothReport, ListsConnectedDevicesWithTheirBattery)
{
    const auto devices = bluetooth_devices(GetParam().report);
    // Presence is compared first, so that after the early return both sides are known to hold a
    // list and can be dereferenced.
    ASSERT_EQ(devices.has_value(), GetParam().devices.has_value());
    if (!devices)
        return;
    // Flattening to text lets one comparison cover the names, the battery levels, the order and
    // the number of devices.
    std::vector<std::string> shown;
    for (const BluetoothDevice& d : *devices)
        shown.push_back(d.name + "=" + (d.battery_percent ? std::to_string(*d.battery_percent) : "null"));
    EXPECT_EQ(shown, *GetParam().devices);
}

// In devices_by_name the main level of AirPods, 120, is out of range, so the other level, 80, is
// taken; one array entry may also hold two devices. In bad_levels a negative or fractional level
// becomes null but the device stays listed, as does one whose value is not an object.
INSTANTIATE_TEST_SUITE_P(Reports, BluetoothReport, ::testing::Values(
    BluetoothCase{"devices_by_name", R"({"SPBluetoothDataType":[{"controller_properties":{"controller_state":"attrib_on"},
"device_connected":[{"Trackpad":{"device_batteryLevelMain":"75 %%","device_minorType":"Trackpad"}},
{"AirPods":{"device_batteryLevelMain":120,"device_batteryLevel":"80%"},"Keyboard":{"device_batteryLevel":55}}]}]})",
                  std::vector<std::string>{"Trackpad=75", "AirPods=80", "Keyboard=55"}},
    BluetoothCase{"bad_levels", R"({"SPBluetoothDataType":[{"device_connected":[{"A":{"device_batteryLevel":"-5"}},
{"B":{"device_batteryLevel":"7.5%"}},{"C":{"device_batteryLevel":-1}},{"D":"not an object"},{"E":{"device_batteryLevel":"+100"}}]}]})",
                  std::vector<std::string>{"A=null", "B=null", "C=null", "D=null", "E=100"}},
    BluetoothCase{"controller_without_devices", R"({"SPBluetoothDataType":[{"controller_properties":{}}]})", std::vector<std::string>{}},
    BluetoothCase{"no_controller", R"({"SPBluetoothDataType":[]})", std::nullopt},
    BluetoothCase{"not_json", "Bluetooth:\n", std::nullopt}),
    [](const ::testing::TestParamInfo<BluetoothCase>& info) { return std::string(info.param.name); });

TEST(Connectivity, AskedFromSystemProfilerWithMembersInNameOrder)
{
    FakeTools fakes;
    // The fake fails for Bluetooth and answers for Wi-Fi, which shows that one failed report
    // leaves the other intact. The -60 it prints falls in the 3-bar range.
    fakes.install_script("system_profiler",
                         "if [ \"$1\" = SPBluetoothDataType ]; then exit 1; fi\n"
                         "printf 'Wi-Fi:\\n  Current Network Information:\\n    Home:\\n      Signal / Noise: -60 dBm / -90 dBm\\n'\n");
    EXPECT_EQ(core::Json(read_connectivity()).dump(),
              R"({"bluetooth":null,"wifi":{"bars":3,"connected":true,"phy_mode":null,"rssi":-60,"ssid":"Home"}})");
    // Index 1 is the second recorded call, so this also fixes the order: one other call comes
    // before the Bluetooth one.
    EXPECT_EQ(fakes.calls("system_profiler").at(1).argv, (std::vector<std::string>{"SPBluetoothDataType", "-json"}));
    // With the tool gone, both members must still be present as null.
    fakes.remove("system_profiler");
    EXPECT_EQ(core::Json(read_connectivity()).dump(), R"({"bluetooth":null,"wifi":null})");
}

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    const char* address;  // nullptr: the lookup fails
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
class PublicIpAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PublicIpAnswer, OnlyAnAddressFromTheServiceIsTaken)
{
    const AnswerCase& c = GetParam();
    const TestAuthority authority;
    LocalHttpsServer server(authority);
    server.serve("/ip", CannedReply{.status = c.status, .body = c.body, .content_type = "text/plain"});
    // The authority passed here is the one that issued the server's certificate, so the connection
    // is accepted and the outcome rests on the status and body alone.
    const auto got = lookup_public_ip(server.url("/ip"), {.ca_file = authority.ca_file()});
    if (c.address)
        EXPECT_EQ(got, c.address);
    else
        EXPECT_EQ(got.error(), kPublicIpFailure);
    // Exactly one request is expected in each case, so a failed answer must not lead to a retry.
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/ip"});
}

// Blanks around an address are trimmed, but an address inside a page is not searched out. The
// error_status body would pass with status 200, so the status alone causes that refusal.
INSTANTIATE_TEST_SUITE_P(Answers, PublicIpAnswer, ::testing::Values(
    AnswerCase{"ipv4_with_line_feed", 200, "203.0.113.7\n", "203.0.113.7"},
    AnswerCase{"ipv6_with_blanks", 200, " 2001:db8::1 \n", "2001:db8::1"},
    AnswerCase{"html_page", 200, "<html><body>203.0.113.7</body></html>", nullptr},
    AnswerCase{"octet_out_of_range", 200, "256.1.1.1", nullptr},
    AnswerCase{"three_octets", 200, "1.2.3", nullptr},
    AnswerCase{"empty", 200, "", nullptr},
    AnswerCase{"error_status", 500, "203.0.113.7\n", nullptr}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(PublicIp, AServerNoTrustedAuthorityVouchesForIsNeverAsked)
{
    const TestAuthority authority;
    // This authority did not issue the server's certificate; passing its file must make the lookup
    // fail.
    const TestAuthority other;
    LocalHttpsServer server(authority);
    server.serve("/ip", CannedReply{.body = "203.0.113.7\n", .content_type = "text/plain"});
    EXPECT_EQ(lookup_public_ip(server.url("/ip"), {.ca_file = other.ca_file()}).error(), kPublicIpFailure);
    // Plain HTTP would let anyone on the way answer.
    const std::string plain = "http" + server.url("/ip").substr(5);
    // The matching authority is given here, so the scheme is the only thing that differs from a
    // lookup that succeeds.
    EXPECT_EQ(lookup_public_ip(plain, {.ca_file = authority.ca_file()}).error(), kPublicIpFailure);
    EXPECT_TRUE(server.targets().empty());
    EXPECT_TRUE(public_ip_service_url().starts_with("https://"));
}

// The user's curl settings may turn certificate checks off; the lookup must not read them.
TEST(PublicIp, ACurlrcThatTurnsOffCertificateChecksChangesNothing)
{
    const FakeHome home;
    home.write_text(".curlrc", "--insecure\n");
    const TestAuthority authority;  // known to nobody but this test
    LocalHttpsServer server(authority);
    server.serve("/ip", CannedReply{.body = "203.0.113.7\n", .content_type = "text/plain"});
    // No ca_file is passed, so the test authority is unknown to the lookup. If the --insecure line
    // took effect, the address would come back instead of the failure.
    EXPECT_EQ(lookup_public_ip(server.url("/ip")).error(), kPublicIpFailure);
    EXPECT_TRUE(server.targets().empty()) << "the unverified server was asked";
}

}  // namespace
}  // namespace brisklane::privacy
