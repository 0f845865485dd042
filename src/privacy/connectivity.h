#pragma once  // src/privacy/connectivity.h: the Wi-Fi link, connected Bluetooth devices and the public address

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/https_client.h"
#include "core/json.h"

namespace brisklane::privacy {

struct WifiStatus {
    bool connected = false;
    std::optional<std::string> ssid;
    std::optional<std::int32_t> rssi;  // dBm
    int bars = 0;                      // 0 to 4
    std::optional<std::string> phy_mode;
};

struct BluetoothDevice {
    std::string name;
    std::optional<int> battery_percent;  // 0 to 100
};

struct Connectivity {
    std::optional<WifiStatus> wifi;                        // null: no Wi-Fi report
    std::optional<std::vector<BluetoothDevice>> bluetooth;  // null: no report, or no controller
};
// Members in ascending name order, as readers of this reply expect: {"bluetooth","wifi"},
// {"bars","connected","phy_mode","rssi","ssid"}, {"battery_percent","name"}.
void to_json(core::Json& out, const Connectivity& connectivity);

// Signal bars for a strength in dBm: 4 from -55 up, 3 from -65, 2 from -75, 1 from -85, else 0.
[[nodiscard]] int signal_bars(std::optional<std::int32_t> rssi);

// The Wi-Fi link a `system_profiler SPAirPortDataType` report shows; nothing for a report that
// is only white space.
[[nodiscard]] std::optional<WifiStatus> wifi_status(std::string_view airport_report);

// The connected devices of `system_profiler SPBluetoothDataType -json`; nothing for a report
// that is not JSON or lists no controller.
[[nodiscard]] std::optional<std::vector<BluetoothDevice>> bluetooth_devices(std::string_view json_report);

// Both reports, each from system_profiler (tool table; 8 seconds; only a status-0 answer
// counts). On Linux, which has no such tool, both are null. Never fails. Blocking.
[[nodiscard]] Connectivity read_connectivity();

inline constexpr std::string_view kPublicIpFailure = "Couldn't reach the network to look up your public IP.";

// Whether `text` as a whole is an IPv4 address in dotted-decimal form or an IPv6 address.
[[nodiscard]] bool is_ip_address(std::string_view text);

// The address under which this machine reaches the internet, as the echo service at
// `service_url` (HTTPS, answering the caller's address as plain text) sees it: one verified GET
// (core::https_get, trusting `trust`: the system's authorities unless a test names its own)
// that must end within 4 seconds. Nothing of the user's curl set-up is read. Any failure, an
// error status and an answer that is not an address included, gives kPublicIpFailure. Blocking.
[[nodiscard]] std::expected<std::string, std::string> lookup_public_ip(std::string_view service_url,
                                                                       const core::HttpsTrust& trust = {});

// The echo service the application asks, fixed when it is built.
[[nodiscard]] std::string_view public_ip_service_url();

}  // namespace brisklane::privacy
