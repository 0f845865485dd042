#pragma once  // src/sellprep/sell_prep.h: what a machine still holds of its owner before it changes hands

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/runner.h"
#include "storage/volumes.h"

namespace brisklane::sellprep {

struct ExternalVolume {
    std::string name;
    std::string path;  // the mount point
};

// The facts the sell-preparation checklist shows beside its steps. Every field falls back to
// its empty value when its probe could not tell.
struct SellPrepStatus {
    std::optional<std::int64_t> last_backup_secs;  // seconds since 1970-01-01 00:00:00 UTC
    std::optional<bool> apple_account_signed_in;   // nothing: the check could not run
    std::vector<std::string> bluetooth_devices;     // paired devices, byte-sorted, no repeats
    std::vector<ExternalVolume> external_volumes;
};

// {"last_backup_secs":…,"apple_account_signed_in":…,"bluetooth_devices":[…],"external_volumes":[{"name","path"}]}
void to_json(nlohmann::ordered_json& out, const SellPrepStatus& status);

// The time of the backup that `tmutil latestbackup` names: its last line's final path component,
// without ".backup" or ".previous", read as "YYYY-MM-DD-HHMMSS" in UTC. A day past the month's
// end runs on into the next month. Nothing for an empty output or a name of another shape.
[[nodiscard]] std::optional<std::int64_t> parse_latest_backup(std::string_view output);

// Whether the account listing (`defaults read MobileMeAccounts Accounts`) shows a signed-in
// account: a run that could not start tells nothing, a failed run means none.
[[nodiscard]] std::optional<bool> account_signed_in(const std::optional<core::RunOutput>& run);

// The device names of `system_profiler SPBluetoothDataType -json`: the member names of every
// object in each controller's "device_connected" and "device_not_connected" lists, sorted
// byte-wise without repeats. Empty for anything that is not such a document.
[[nodiscard]] std::vector<std::string> parse_bluetooth_profile(std::string_view json_text);

// The device names of `bluetoothctl --timeout 5 devices Paired`, one "Device <address> <name>" line each,
// sorted byte-wise without repeats. Other lines (controller messages) are skipped.
[[nodiscard]] std::vector<std::string> parse_bluetoothctl_devices(std::string_view output);

// Where the probes look; tests point the volumes at fixtures and shorten the limit.
struct SellPrepSources {
    storage::VolumeSources volumes;
    // Each probe is a query that answers at once; a hung one is given up after this, counting
    // as a probe that could not run, so the checklist always gets its answer.
    std::uint32_t probe_limit_secs = 30;
};

// Runs the four probes one after another: the latest backup, the account, the paired Bluetooth
// devices (the system profiler, or bluetoothctl where there is none), the external volumes.
// Never fails; blocks for as long as the probes run.
[[nodiscard]] SellPrepStatus collect_sell_prep_status(const SellPrepSources& sources = {});

}  // namespace brisklane::sellprep
