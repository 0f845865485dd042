#pragma once  // src/privacy/wifi_history.h: the Wi-Fi networks the system remembers, and which one it is on

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::core {
class PlistNode;
}  // namespace brisklane::core

namespace brisklane::privacy {

struct WifiNetwork {
    std::string ssid;
    std::optional<std::string> security;        // as the system words it
    std::optional<std::int64_t> added_at;       // seconds since 1970
    std::optional<std::int64_t> last_connected; // seconds since 1970: the later of the user's and the system's join
    bool connected = false;
};
// {"ssid","security","added_at","last_connected","connected"}, nulls written.
void to_json(core::Json& out, const WifiNetwork& network);

struct WifiHistory {
    std::vector<WifiNetwork> networks;
    bool names_only = false;             // the list came from the preferred-network listing
    std::optional<std::string> message;  // set only when no source could be read
};
void to_json(core::Json& out, const WifiHistory& history);

// The system's list of known networks.
inline constexpr std::string_view kKnownNetworksPlist = "/Library/Preferences/com.apple.wifi.known-networks.plist";

// The networks of a known-networks property list whose top level is a dictionary (nothing
// otherwise): the entries of its "KnownNetworks" dictionary, or of the top level itself, named
// by their "SSID" (data or text) or by the key after "wifi.network.ssid."; sorted by
// last_connected, newest first, networks never joined last, equal dates by name (byte order).
[[nodiscard]] std::optional<std::vector<WifiNetwork>> known_networks(const core::PlistNode& root);

// The Wi-Fi device that `networksetup -listallhardwareports` names on the line after its
// "Hardware Port: Wi-Fi" (or "AirPort") line: "en" and digits, else "en0".
[[nodiscard]] std::string wifi_device(const std::optional<std::string>& ports_output);

// The names of `networksetup -listpreferredwirelessnetworks <device>`: the tab-indented lines
// after a first line "Preferred networks on <device>:", the first tab removed. Nothing when the
// first line is not that one.
[[nodiscard]] std::optional<std::vector<WifiNetwork>> preferred_networks(std::string_view output, std::string_view device);

// The network a `system_profiler SPAirPortDataType` report shows as current, with the security
// text of its block when one is shown; nothing when there is none or its name is "<redacted>".
struct CurrentNetwork {
    std::string ssid;
    std::optional<std::string> security;
};
[[nodiscard]] std::optional<CurrentNetwork> current_network(std::string_view airport_report);

// Marks every network named `current` as connected (taking its security text where its own is
// null) and moves the connected ones to the front, keeping the order within both groups.
void apply_current_network(std::vector<WifiNetwork>& networks, const CurrentNetwork& current);

// The remembered networks, current one first: from `known_networks_plist`, or when that cannot
// be used, the names networksetup lists (4 seconds per run), or the message "macOS did not
// return the saved Wi-Fi list. You can view known networks in System Settings → Wi-Fi.". The
// current network comes from system_profiler (8 seconds), asked only when there is a network to
// mark. On Linux, where none of these exist, the message results. Never fails. Blocking.
[[nodiscard]] WifiHistory read_wifi_history(const std::filesystem::path& known_networks_plist = kKnownNetworksPlist);

}  // namespace brisklane::privacy
