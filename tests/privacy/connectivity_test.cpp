#include "privacy/connectivity.h"

// The HTTP library was built with these switches; its header must see the same ones.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_tools.h"

namespace brisklane::privacy {
namespace {

using testing_support::FakeTools;
using testing_support::FakeToolSpec;

// An abridged `system_profiler SPAirPortDataType` report around its current-network block.
std::string airport_report(const std::string& block)
{
    return "Wi-Fi:\n\n      Interfaces:\n        en0:\n          Card Type: Wi-Fi  (0x14E4, 0x4387)\n"
           "          Status: Connected\n          Current Network Information:\n" + block +
           "          Other Local Wi-Fi Networks:\n            Cafe:\n              Signal / Noise: -80 dBm / -90 dBm\n";
}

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
    ASSERT_TRUE(status);
    EXPECT_EQ(status->connected, c.connected);
    EXPECT_EQ(status->ssid, c.ssid ? std::optional<std::string>(c.ssid) : std::nullopt);
    EXPECT_EQ(status->rssi, c.rssi);
    EXPECT_EQ(status->phy_mode, c.phy_mode ? std::optional<std::string>(c.phy_mode) : std::nullopt);
    EXPECT_EQ(status->bars, signal_bars(c.rssi));
}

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
    const std::pair<std::optional<std::int32_t>, int> rows[] = {{-30, 4}, {-55, 4}, {-56, 3}, {-65, 3}, {-66, 2},
                                                                {-75, 2}, {-76, 1}, {-85, 1}, {-86, 0}, {std::nullopt, 0}};
    for (const auto& [rssi, bars] : rows)
        EXPECT_EQ(signal_bars(rssi), bars) << rssi.value_or(0);
    EXPECT_FALSE(wifi_status(" \n\t\n"));
    EXPECT_EQ(wifi_status(airport_report("            L:\n              Signal / Noise: +7 dBm\n"))->rssi, 7);
    EXPECT_EQ(wifi_status(airport_report("            L:\n              Signal / Noise: 2147483648 dBm\n"))->rssi, std::nullopt);
}

struct BluetoothCase {
    const char* name;
    const char* report;  // in the -json form of system_profiler
    std::optional<std::vector<std::string>> devices;  // "name=percent" or "name=null"
};
void PrintTo(const BluetoothCase& c, std::ostream* os) { *os << c.name; }
class BluetoothReport : public ::testing::TestWithParam<BluetoothCase> {};

TEST_P(BluetoothReport, ListsConnectedDevicesWithTheirBattery)
{
    const auto devices = bluetooth_devices(GetParam().report);
    ASSERT_EQ(devices.has_value(), GetParam().devices.has_value());
    if (!devices)
        return;
    std::vector<std::string> shown;
    for (const BluetoothDevice& d : *devices)
        shown.push_back(d.name + "=" + (d.battery_percent ? std::to_string(*d.battery_percent) : "null"));
    EXPECT_EQ(shown, *GetParam().devices);
}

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
    fakes.install_script("system_profiler",
                         "if [ \"$1\" = SPBluetoothDataType ]; then exit 1; fi\n"
                         "printf 'Wi-Fi:\\n  Current Network Information:\\n    Home:\\n      Signal / Noise: -60 dBm / -90 dBm\\n'\n");
    EXPECT_EQ(core::Json(read_connectivity()).dump(),
              R"({"bluetooth":null,"wifi":{"bars":3,"connected":true,"phy_mode":null,"rssi":-60,"ssid":"Home"}})");
    EXPECT_EQ(fakes.calls("system_profiler").at(1).argv, (std::vector<std::string>{"SPBluetoothDataType", "-json"}));
    fakes.remove("system_profiler");
    EXPECT_EQ(core::Json(read_connectivity()).dump(), R"({"bluetooth":null,"wifi":null})");
}

TEST(PublicIp, AcceptsOnlyAnAddressFromTheService)
{
    FakeTools fakes;
    const std::pair<const char*, const char*> answers[] = {
        {"203.0.113.7\n", "203.0.113.7"}, {" 2001:db8::1 \n", "2001:db8::1"}, {"<html><body>203.0.113.7</body></html>", nullptr},
        {"256.1.1.1", nullptr}, {"1.2.3", nullptr}, {"", nullptr}};
    for (const auto& [answer, address] : answers) {
        fakes.install("curl", FakeToolSpec{.stdout_text = answer});
        const auto got = lookup_public_ip("https://echo.test/");
        if (address)
            EXPECT_EQ(got, address) << answer;
        else
            EXPECT_EQ(got.error(), kPublicIpFailure) << answer;
    }
    EXPECT_EQ(fakes.calls("curl").back().argv, (std::vector<std::string>{"-fsS", "--max-time", "4", "https://echo.test/"}));
    EXPECT_TRUE(public_ip_service_url().starts_with("https://"));
}

// A server on 127.0.0.1 that answers every request with `body` and counts the requests.
class LocalServer {
public:
    explicit LocalServer(std::unique_ptr<httplib::Server> server, std::string body, int status = 200)
        : server_(std::move(server)), body_(std::move(body))
    {
        server_->Get("/ip", [this, status](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.status = status;
            response.set_content(body_, "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            ended_ = true;
        });
    }
    ~LocalServer()
    {
        // stop() before the loop started would be lost, and the loop would never end.
        while (!server_->is_running() && !ended_)
            std::this_thread::yield();
        server_->stop();
        thread_.join();
    }
    std::string url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/ip"; }
    int requests() const { return requests_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string body_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

struct FreeKey {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct FreeCert {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};

// A certificate for 127.0.0.1 that signs itself, so no trust store knows its issuer.
std::pair<std::unique_ptr<EVP_PKEY, FreeKey>, std::unique_ptr<X509, FreeCert>> self_signed_certificate()
{
    std::unique_ptr<EVP_PKEY, FreeKey> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, FreeCert> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return {std::move(key), std::move(cert)};
}

// The real curl: what a plain local server says is taken, while a server whose certificate no
// authority vouches for is never asked, because the lookup keeps curl's verification.
TEST(PublicIp, RealCurlTakesTheAnswerOnlyFromAVerifiedServer)
{
    const LocalServer plain(std::make_unique<httplib::Server>(), "203.0.113.7\n");
    EXPECT_EQ(lookup_public_ip(plain.url("http")), "203.0.113.7");
    const LocalServer failing(std::make_unique<httplib::Server>(), "203.0.113.7\n", 500);
    EXPECT_EQ(lookup_public_ip(failing.url("http")).error(), kPublicIpFailure);

    const auto [key, cert] = self_signed_certificate();
    const LocalServer untrusted(std::make_unique<httplib::SSLServer>(cert.get(), key.get()), "203.0.113.7\n");
    EXPECT_EQ(lookup_public_ip(untrusted.url("https")).error(), kPublicIpFailure);
    EXPECT_EQ(untrusted.requests(), 0);
}

}  // namespace
}  // namespace brisklane::privacy
