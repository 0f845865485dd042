/*
 * Turns the text of two system_profiler reports into a Connectivity value, writes that value as
 * JSON, and separately asks a web service for the public address. read_connectivity runs the tool
 * and hands each report to its own parser, wifi_status or bluetooth_devices, which work on text
 * alone and touch neither processes nor the network. Wi-Fi parsing finds a header line and reads
 * the block indented below it, while Bluetooth parsing walks a JSON tree. A value that is missing
 * or out of range becomes null instead of failing the whole report. No state is kept between
 * calls.
 */
#include "privacy/connectivity.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

#include "core/https_client.h"
#include "core/number_text.h"
#include "core/runner.h"
#include "core/text.h"
#include "privacy/tool_text.h"

#ifndef BRISKLANE_PUBLIC_IP_URL
#error "BRISKLANE_PUBLIC_IP_URL names the public-IP echo service; the build sets it"
#endif

namespace brisklane::privacy {
namespace {

// Applies to each of the two runs on its own, so read_connectivity can block for about twice this
// long.
constexpr std::uint32_t kProfilerTimeoutSecs = 8;
// The whole exchange within 4 seconds, as the lookup promised when it ran curl --max-time 4; an
// address is a few dozen bytes, so a longer answer is no address.
constexpr core::HttpsLimits kPublicIpLimits{.timeout = std::chrono::seconds(4), .max_bytes = 4096, .connect_timeout = {}};
// Matched from the start of a trimmed line, with exact case.
constexpr std::string_view kSignalPrefix = "Signal / Noise:";
constexpr std::string_view kPhyModePrefix = "PHY Mode:";

// The empty check is needed because all_of is true for an empty range, which would let a lone sign
// pass as a number.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An optional "+" or "-", then digits only, within the range of T.
template <typename T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus)
{
    // One sign at most is taken off here; a second one, as in "--5", stays in the text and fails
    // the digit check. With allow_minus false a "-" also stays and is refused the same way.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text))
        return std::nullopt;
    const auto magnitude = core::parse_signed(text);
    if (!magnitude)
        return std::nullopt;
    const std::int64_t value = negative ? -*magnitude : *magnitude;
    // The comparison is made in 64 bits before the cast, so a number too large for T gives nothing
    // instead of a wrapped value.
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(value);
}

// Takes the first word after the prefix and drops the unit and the noise figure: " -52 dBm / -90
// dBm" is trimmed, cut at the first white space to "-52" and parsed as -52.
std::optional<std::int32_t> signal_value(std::string_view rest)
{
    rest = core::trim_leading_white_space(rest);
    const auto end = std::find_if(rest.begin(), rest.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    return parse_decimal<std::int32_t>(rest.substr(0, static_cast<std::size_t>(end - rest.begin())), /*allow_minus=*/true);
}

// The report writes the network name as a heading, so "HomeNet:" becomes "HomeNet". An empty name
// or the "<redacted>" placeholder, in any letter case, gives null, so the placeholder is not shown
// as a real name.
std::optional<std::string> network_name(std::string_view line)
{
    while (line.ends_with(':'))
        line.remove_suffix(1);
    if (line.empty() || core::equals_ascii_ci(line, "<redacted>"))
        return std::nullopt;
    return std::string(line);
}

// The header must be an index into lines. Being called at all means a current network was found,
// hence connected starts out true even if no detail below can be read.
WifiStatus read_block(const std::vector<std::string_view>& lines, std::size_t header)
{
    WifiStatus status{.connected = true};
    const std::size_t header_indent = indentation(lines[header]);
    // The block ends at the first line indented no deeper than the header, which keeps the values
    // of later sections out of this status.
    for (std::size_t i = header + 1; i < lines.size() && indentation(lines[i]) > header_indent; ++i) {
        const std::string_view line = core::trim_white_space(lines[i]);
        // The name is recognised by position alone, as the line right after the header, so it is
        // tested before the prefixes.
        if (i == header + 1)
            status.ssid = network_name(line);
        else if (line.starts_with(kSignalPrefix))
            status.rssi = signal_value(line.substr(kSignalPrefix.size()));
        else if (line.starts_with(kPhyModePrefix))
            status.phy_mode = std::string(core::trim_white_space(line.substr(kPhyModePrefix.size())));
    }
    // Computed after the loop because the signal line may be absent; rssi is then null and the
    // bars are 0.
    status.bars = signal_bars(status.rssi);
    return status;
}

// Accepts an unsigned integer or a string such as "85%" or "85 %". Anything above 100 gives null
// instead of being clamped, and so do negative numbers, fractions and other JSON types.
std::optional<int> battery_level(const nlohmann::json& value)
{
    // The parser stores every non-negative integer as unsigned and only negative ones as signed.
    if (value.is_number_unsigned()) {
        const std::uint64_t level = value.get<std::uint64_t>();
        // Compared while still 64 bits wide, so a huge number cannot wrap into the valid range
        // when cast to int.
        return level <= 100 ? std::optional<int>(static_cast<int>(level)) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    std::string_view text = core::trim_white_space(value.get_ref<const std::string&>());
    while (text.ends_with('%'))
        text.remove_suffix(1);
    // The second trim removes a space that stood before the percent sign. Since a minus is
    // refused, only the upper bound is left to check.
    const auto level = parse_decimal<std::int64_t>(core::trim_white_space(text), /*allow_minus=*/false);
    if (!level || *level > 100)
        return std::nullopt;
    return static_cast<int>(*level);
}

std::optional<int> device_battery(const nlohmann::json& device)
{
    if (!device.is_object())
        return std::nullopt;
    // The order sets the preference: the second key is used when the first is absent or holds no
    // usable level.
    for (const char* key : {"device_batteryLevelMain", "device_batteryLevel"})
        if (const auto it = device.find(key); it != device.end())
            if (auto level = battery_level(*it))
                return level;
    return std::nullopt;
}

core::Json optional_json(const auto& value)
{
    return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

void to_json(core::Json& out, const Connectivity& connectivity)
{
    // Both members start as null, so a reader finds both keys even when a report is missing.
    out = {{"bluetooth", nullptr}, {"wifi", nullptr}};
    if (connectivity.bluetooth) {
        // An empty list is written as [], which keeps "nothing connected" distinct from the null
        // of "no report".
        core::Json devices = core::Json::array();
        for (const BluetoothDevice& device : *connectivity.bluetooth)
            devices.push_back({{"battery_percent", optional_json(device.battery_percent)}, {"name", device.name}});
        out["bluetooth"] = std::move(devices);
    }
    if (const auto& wifi = connectivity.wifi)
        out["wifi"] = {{"bars", wifi->bars},
                       {"connected", wifi->connected},
                       {"phy_mode", optional_json(wifi->phy_mode)},
                       {"rssi", optional_json(wifi->rssi)},
                       {"ssid", optional_json(wifi->ssid)}};
}

// Tested from strongest to weakest, so the first limit reached decides: -60 misses -55 but reaches
// -65 and gives 3. Each limit belongs to the higher step.
int signal_bars(std::optional<std::int32_t> rssi)
{
    if (!rssi)
        return 0;
    if (*rssi >= -55)
        return 4;
    if (*rssi >= -65)
        return 3;
    if (*rssi >= -75)
        return 2;
    if (*rssi >= -85)
        return 1;
    return 0;
}

std::optional<WifiStatus> wifi_status(std::string_view airport_report)
{
    if (core::trim_white_space(airport_report).empty())
        return std::nullopt;
    const auto lines = core::split_lines(airport_report);
    // Without this header there are no details to read, so the fallback below fills in only
    // connected, from the status line, and leaves the rest null with 0 bars.
    if (const auto header = find_trimmed_line(lines, "Current Network Information:"))
        return read_block(lines, *header);
    return WifiStatus{.connected = find_trimmed_line(lines, "Status: Connected").has_value()};
}

std::optional<std::vector<BluetoothDevice>> bluetooth_devices(std::string_view json_report)
{
    // Plain json keeps object members sorted by name, the order the devices are listed in.
    const nlohmann::json report = nlohmann::json::parse(json_report, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a parse failure yields a discarded value, which is not an object and so
    // ends here too.
    if (!report.is_object())
        return std::nullopt;
    const auto controllers = report.find("SPBluetoothDataType");
    if (controllers == report.end() || !controllers->is_array() || controllers->empty())
        return std::nullopt;
    std::vector<BluetoothDevice> devices;
    for (const nlohmann::json& controller : *controllers) {
        if (!controller.is_object())
            continue;
        // A controller without this list is skipped, not treated as an error; if none has one, the
        // result is an empty list, not null.
        const auto connected = controller.find("device_connected");
        if (connected == controller.end() || !connected->is_array())
            continue;
        for (const nlohmann::json& entry : *connected) {
            if (!entry.is_object())
                continue;
            // Each entry is an object whose keys are device names. A device whose details are not
            // an object is still listed, without a battery level.
            for (const auto& [name, device] : entry.items())
                devices.push_back(BluetoothDevice{name, device_battery(device)});
        }
    }
    return devices;
}

// The two reports are independent: a failed run leaves only its own member null.
Connectivity read_connectivity()
{
    Connectivity out;
    if (auto report = core::run_capture_ok({.program = "system_profiler", .args = {"SPAirPortDataType"}}, kProfilerTimeoutSecs))
        out.wifi = wifi_status(*report);
    if (auto report = core::run_capture_ok({.program = "system_profiler", .args = {"SPBluetoothDataType", "-json"}},
                                           kProfilerTimeoutSecs))
        out.bluetooth = bluetooth_devices(*report);
    return out;
}

bool is_ip_address(std::string_view text)
{
    const std::string copy(text);  // inet_pton reads a NUL-terminated text
    // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton writes here.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, copy.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, copy.c_str(), buffer) == 1;
}

std::expected<std::string, std::string> lookup_public_ip(std::string_view service_url, const core::HttpsTrust& trust)
{
    // In process rather than through the curl tool, which reads the user's ~/.curlrc first: one
    // line there ("--insecure", "--resolve", a proxy) turns the certificate checks off or
    // changes whom the answer comes from.
    const auto answer = core::https_get(service_url, kPublicIpLimits, trust);
    if (!answer)
        return std::unexpected(std::string(kPublicIpFailure));
    const std::string_view address = core::trim_white_space(*answer);
    // The NUL check comes first because is_ip_address reads a C string and would judge only the
    // part before the NUL.
    if (address.find('\0') != std::string_view::npos || !is_ip_address(address))
        return std::unexpected(std::string(kPublicIpFailure));
    return std::string(address);
}

std::string_view public_ip_service_url()
{
    return BRISKLANE_PUBLIC_IP_URL;
}

}  // namespace brisklane::privacy
