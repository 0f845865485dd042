/*
 * Builds the list of remembered Wi-Fi networks and puts the one in use first. read_wifi_history
 * tries the known-networks property list, and turns to fallback_history and the networksetup
 * listing only when that gives no list at all. Either result then goes through
 * mark_current_network, which changes it in place from a system_profiler report. Between these
 * steps an empty optional means the source was unusable, while an empty vector means it was read
 * and held no networks; only the first leads to the fallback or its message.
 */
#include "privacy/wifi_history.h"

#include <algorithm>

#include "core/runner.h"
#include "core/text.h"
#include "core/property_list.h"
#include "platform/tool_table.h"
#include "privacy/tool_text.h"

namespace brisklane::privacy {
using core::PlistDocument;
using core::PlistNode;

namespace {

// The limit applies to each run, and the fallback makes two, so a slow system can hold the caller
// for about 4 + 4 + 8 = 16 seconds.
constexpr std::uint32_t kNetworkSetupTimeoutSecs = 4;
constexpr std::uint32_t kProfilerTimeoutSecs = 8;
constexpr std::string_view kSsidKeyPrefix = "wifi.network.ssid.";
constexpr std::string_view kSecurityPrefix = "Security: ";
constexpr std::string_view kRedacted = "<redacted>";
constexpr std::string_view kNoSourceMessage =
    "macOS did not return the saved Wi-Fi list. You can view known networks in System Settings → Wi-Fi.";
// Where networksetup was never there (Linux), no macOS answered and no Settings pane exists.
constexpr std::string_view kNoSourceHere = "Brisklane can't read the saved Wi-Fi networks on this system.";

// The SSID member wins over the key. Its bytes need not be UTF-8, hence the lossy conversion.
// Without it, a key "wifi.network.ssid.Home" gives "Home"; any other key gives nothing, and
// network_entry drops the entry.
std::optional<std::string> network_name(const std::string& key, const PlistNode& value)
{
    if (const auto ssid = value.member("SSID")) {
        if (auto bytes = ssid->data())
            return core::lossy_utf8(*bytes);
        if (auto text = ssid->string())
            return text;
    }
    if (has_prefix_and_more(key, kSsidKeyPrefix))
        return key.substr(kSsidKeyPrefix.size());
    return std::nullopt;
}

std::optional<std::int64_t> date_member(const PlistNode& value, const char* key)
{
    const auto node = value.member(key);
    return node ? node->date_unix() : std::nullopt;
}

std::optional<WifiNetwork> network_entry(const std::string& key, const PlistNode& value)
{
    if (value.kind() != PlistNode::Kind::Dictionary)
        return std::nullopt;
    auto name = network_name(key, value);
    if (!name || name->empty())
        return std::nullopt;
    const auto security = value.member("SupportedSecurityTypes");
    const auto by_user = date_member(value, "JoinedByUserAt");
    const auto by_system = date_member(value, "JoinedBySystemAt");
    // With joins at 100 and 250 last_connected is 250; with one date it is that date, and with
    // none it stays empty, which sorts the network last.
    return WifiNetwork{
        .ssid = std::move(*name),
        .security = security ? security->string() : std::nullopt,
        .added_at = date_member(value, "AddedAt"),
        .last_connected = by_user && by_system ? std::max(by_user, by_system) : (by_user ? by_user : by_system),
    };
}

bool joined_more_recently(const WifiNetwork& a, const WifiNetwork& b)
{
    if (a.last_connected.has_value() != b.last_connected.has_value())
        return a.last_connected.has_value();
    // Both dates are set or both are missing by now, so if they differ both are set and can be
    // dereferenced.
    if (a.last_connected != b.last_connected)
        return *a.last_connected > *b.last_connected;
    return a.ssid < b.ssid;
}

// The size check demands at least one digit, because all_of is true for an empty range and would
// let a bare "en" through.
bool is_en_device(std::string_view name)
{
    return name.size() > 2 && name.starts_with("en")
           && std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

WifiHistory fallback_history()
{
    // A failed run is passed on as it is: wifi_device answers it with "en0", so the listing is
    // still tried.
    const std::string device = wifi_device(core::run_capture("networksetup", {"-listallhardwareports"}, kNetworkSetupTimeoutSecs));
    const auto listing = core::run_capture("networksetup", {"-listpreferredwirelessnetworks", device}, kNetworkSetupTimeoutSecs);
    auto networks = listing ? preferred_networks(*listing, device) : std::nullopt;
    if (!networks)
        return WifiHistory{.message = std::string(platform::tool_path("networksetup") ? kNoSourceMessage : kNoSourceHere)};
    // The listing holds no dates or security. names_only stays true even if mark_current_network
    // later fills in the security of the current network.
    return WifiHistory{.networks = std::move(*networks), .names_only = true};
}

void mark_current_network(std::vector<WifiNetwork>& networks)
{
    // Spares the slow profiler run when there is nothing to mark, which includes the case where
    // fallback_history returned only a message.
    if (networks.empty())
        return;
    const auto report = core::run_capture("system_profiler", {"SPAirPortDataType"}, kProfilerTimeoutSecs);
    if (!report)
        return;
    if (const auto current = current_network(*report))
        apply_current_network(networks, *current);
}

std::optional<std::string> block_security(const std::vector<std::string_view>& lines, std::size_t name_at)
{
    const std::size_t name_indent = indentation(lines[name_at]);
    // The block lasts while lines are indented deeper than the name. With the name at 12 columns,
    // a line at 14 belongs to it and the next line at 12 ends it, so another network's security is
    // not picked up.
    for (std::size_t i = name_at + 1; i < lines.size() && indentation(lines[i]) > name_indent; ++i) {
        const std::string_view line = core::trim_white_space(lines[i]);
        if (!has_prefix_and_more(line, kSecurityPrefix))
            continue;
        const std::string_view rest = line.substr(kSecurityPrefix.size());
        if (rest == kRedacted)
            return std::nullopt;
        return std::string(rest);
    }
    return std::nullopt;
}

}  // namespace

void to_json(core::Json& out, const WifiNetwork& network)
{
    out = {{"ssid", network.ssid}, {"security", nullptr}, {"added_at", nullptr}, {"last_connected", nullptr},
           {"connected", network.connected}};
    if (network.security)
        out["security"] = *network.security;
    if (network.added_at)
        out["added_at"] = *network.added_at;
    if (network.last_connected)
        out["last_connected"] = *network.last_connected;
}

void to_json(core::Json& out, const WifiHistory& history)
{
    out = {{"networks", history.networks}, {"names_only", history.names_only}, {"message", nullptr}};
    if (history.message)
        out["message"] = *history.message;
}

std::optional<std::vector<WifiNetwork>> known_networks(const PlistNode& root)
{
    if (root.kind() != PlistNode::Kind::Dictionary)
        return std::nullopt;
    const auto nested = root.member("KnownNetworks");
    // A "KnownNetworks" value of another kind leaves the root as the source, where network_entry
    // skips that value because it is not a dictionary.
    const PlistNode source = nested && nested->kind() == PlistNode::Kind::Dictionary ? *nested : root;
    std::vector<WifiNetwork> networks;
    for (const auto& [key, value] : source.members())
        if (auto network = network_entry(key, value))
            networks.push_back(std::move(*network));
    std::sort(networks.begin(), networks.end(), joined_more_recently);
    return networks;
}

std::string wifi_device(const std::optional<std::string>& ports_output)
{
    if (!ports_output)
        return "en0";
    const auto lines = core::split_lines(*ports_output);
    // Comparing i + 1 keeps lines[i + 1] in range and, unlike size() - 1, does not wrap around
    // when there are no lines.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string_view line = core::trim_white_space(lines[i]);
        if (line != "Hardware Port: Wi-Fi" && line != "Hardware Port: AirPort")
            continue;
        const std::string_view next = core::trim_white_space(lines[i + 1]);
        if (next.starts_with("Device: ") && is_en_device(next.substr(8)))
            return std::string(next.substr(8));
        // The first Wi-Fi port decides: if the line after it is unusable, later ports are not
        // searched.
        return "en0";
    }
    return "en0";
}

std::optional<std::vector<WifiNetwork>> preferred_networks(std::string_view output, std::string_view device)
{
    const auto lines = core::split_lines(output);
    // Requiring this exact heading keeps other output, such as an error text, from being read as
    // an empty list.
    if (lines.empty() || core::trim_white_space(lines.front()) != "Preferred networks on " + std::string(device) + ":")
        return std::nullopt;
    std::vector<WifiNetwork> networks;
    // Lines are not trimmed here, since spaces can be part of a network's name: a tab followed by
    // " Cafe" gives " Cafe".
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (has_prefix_and_more(lines[i], "\t"))
            networks.push_back(WifiNetwork{.ssid = std::string(lines[i].substr(1))});
    return networks;
}

std::optional<CurrentNetwork> current_network(std::string_view airport_report)
{
    const auto lines = core::split_lines(airport_report);
    const auto header = find_trimmed_line(lines, "Current Network Information:");
    if (!header || *header + 1 >= lines.size())
        return std::nullopt;
    const std::string_view name_line = lines[*header + 1];
    const std::string_view name = core::trim_leading_white_space(name_line);
    // The name must be deeper than the heading, or a following sibling section would pass for a
    // network. The size check rejects a lone colon.
    if (!name.ends_with(':') || name.size() < 2 || indentation(name_line) <= indentation(lines[*header]))
        return std::nullopt;
    // Only the last colon goes, so "Cafe: 2:" gives "Cafe: 2".
    const std::string_view ssid = name.substr(0, name.size() - 1);
    if (ssid == kRedacted)
        return std::nullopt;
    return CurrentNetwork{std::string(ssid), block_security(lines, *header + 1)};
}

void apply_current_network(std::vector<WifiNetwork>& networks, const CurrentNetwork& current)
{
    // The loop runs on after a match because several entries can share a name. A current network
    // that is not in the list is not added.
    for (WifiNetwork& network : networks) {
        if (network.ssid != current.ssid)
            continue;
        network.connected = true;
        if (!network.security)
            network.security = current.security;
    }
    // A stable partition is needed to keep the order set by known_networks or by the listing; a
    // plain one could shuffle it.
    std::stable_partition(networks.begin(), networks.end(), [](const WifiNetwork& n) { return n.connected; });
}

WifiHistory read_wifi_history(const std::filesystem::path& known_networks_plist)
{
    const auto plist = PlistDocument::read_file(known_networks_plist);
    auto networks = plist ? known_networks(plist->root()) : std::nullopt;
    WifiHistory history = networks ? WifiHistory{.networks = std::move(*networks)} : fallback_history();
    mark_current_network(history.networks);
    return history;
}

}  // namespace brisklane::privacy
