// What the system's tools print, as the monitor, the applications, the privacy, the storage,
// the junk and the sell-preparation areas read it; the first byte picks the reader. Readers of
// two texts take them split at the first NUL.
#include "apps/last_used.h"
#include "apps/login_items.h"
#include "apps/receipts.h"
#include "apps/update_sources.h"
#include "apps/update_tools.h"
#include "junk/dev_junk_finders.h"
#include "monitor/audio_output.h"
#include "monitor/collectors.h"
#include "monitor/containers.h"
#include "monitor/hardware_health.h"
#include "monitor/health_summary.h"
#include "monitor/io_text.h"
#include "monitor/listeners.h"
#include "monitor/network_apps.h"
#include "monitor/process_control.h"
#include "monitor/processes.h"
#include "monitor/sensors.h"
#include "monitor/sleep_blockers.h"
#include "monitor/snapshot_text.h"
#include "privacy/connectivity.h"
#include "privacy/macos_updates.h"
#include "privacy/security_status.h"
#include "privacy/tcc_permissions.h"
#include "privacy/wifi_history.h"
#include "sellprep/sell_prep.h"
#include "storage/local_snapshots.h"
#include "storage/system_data.h"
#include "storage/volume_holders.h"
#include "fuzz_support.h"

#include <algorithm>
#include <span>

using namespace brisklane;

namespace {

// Both halves are views into the input buffer, so they stay usable only as long as that buffer
// does.
std::pair<std::string_view, std::string_view> halves(std::string_view text)
{
    const auto nul = text.find('\0');
    // Text without a NUL goes whole into the first half, and the reader of two texts then gets an
    // empty second one.
    if (nul == std::string_view::npos)
        return {text, {}};
    // The NUL belongs to neither half: seven bytes with a NUL at index 3 give bytes 0 to 2 and
    // bytes 4 to 6. A later NUL stays inside the second half.
    return {text.substr(0, nul), text.substr(nul + 1)};
}

bool sorted_without_repeats(const std::vector<std::string>& names)
{
    // The search stops at the first neighbours whose left name is greater than or equal to the
    // right one, so one pass catches wrong order and repeats alike. {"a", "b"} passes, {"a", "a"}
    // and {"b", "a"} fail, and a list of no or one name passes.
    return std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end();
}

void check_brew_cleanup(std::string_view output)
{
    const std::vector<std::filesystem::path> prefixes{"/opt/homebrew", "/usr/local"};
    for (const auto& path : junk::parse_brew_cleanup_dry_run(output, prefixes)) {
        const std::string text = path.string();
        // The slash after each prefix matters: it refuses the prefix folder itself and a sibling
        // such as "/usr/local2".
        fuzz::require(text.starts_with("/opt/homebrew/") || text.starts_with("/usr/local/"), "a version folder is under a prefix");
        // The loop goes over path components, not characters. "/opt/homebrew/../x" passes the
        // prefix test above and is caught here, while a folder named "a..b" is allowed.
        fuzz::require(std::ranges::find(path, std::filesystem::path("..")) == path.end(), "a version folder has no \"..\"");
    }
}

void check_network_apps(std::string_view listing)
{
    // Answers depend on the pid alone, so an input that fails once fails again. Even pids have no
    // bundle; odd ones share seven, so that 1 and 15 both give App1 and several processes fall to
    // one application.
    const auto bundle_of = [](std::uint32_t pid) -> std::optional<monitor::AppBundle> {
        if (pid % 2 == 0)
            return std::nullopt;
        return monitor::AppBundle{"/Applications/App" + std::to_string(pid % 7) + ".app", "App"};
    };
    fuzz::require(monitor::rank_network_apps(listing, bundle_of, 10).size() <= 10, "at most the limit of applications");
}

void check_country(std::string_view locale)
{
    const std::string country = apps::store_country_of(locale);
    // The length is tested as well as the letters because all_of holds for an empty string. The
    // rule covers any input, so text that names no country must still yield two letters.
    fuzz::require(country.size() == 2 && std::ranges::all_of(country, [](char c) { return c >= 'a' && c <= 'z'; }),
                  "a country is two lower-case letters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 45);
    // The split is made for each input, but only cases 4, 11, 14 and 39 use it. The others take
    // the text whole, with its NULs.
    const auto [first, second] = halves(text);
    switch (which) {
    // A case that drops its result still tests that the reader returns: a crash or an uncaught
    // exception ends the fuzz run.
    case 0: (void)monitor::parse_interface_counters(text); break;
    case 1: (void)monitor::parse_disk_statistics(text); break;
    case 2: (void)monitor::parse_device_names(text); break;
    case 3: (void)monitor::parse_top_cpu(text); break;
    case 4: (void)monitor::parse_power(first, second); break;
    case 5: (void)monitor::parse_process_listing(text); break;
    case 6: (void)monitor::parse_boot_time(text); break;
    case 7: (void)monitor::parse_sysctl_loadavg(text); break;
    // The ULL suffix is needed, as 16 << 30 does not fit a 32-bit int.
    case 8: (void)monitor::memory_from_vm_stat(text, 16ULL << 30, 16384); break;
    case 9: (void)monitor::parse_gpu_clients(text); break;
    case 10: (void)monitor::parse_app_listing(text); break;
    case 11:
        (void)monitor::decode_smc_value(first, std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size()));
        break;
    case 12: (void)apps::parse_login_items(text, 501); break;
    case 13: (void)apps::parse_mdls_date(text); break;
    case 14: (void)apps::matching_package_ids(first, second); break;
    case 15: (void)privacy::parse_macos_updates(text); break;
    case 16: (void)privacy::parse_tcc_rows(text, "user"); break;
    // lsof
    case 17: (void)storage::parse_lsof_holders(text); break;
    case 18: (void)monitor::parse_listener_listing(text); break;
    case 19: (void)monitor::parse_working_folders(text); break;
    case 20: fuzz::require(monitor::lsof_name_fields(text).size() <= 200, "at most 200 names"); break;
    // docker, ps, pmset
    case 21: (void)monitor::parse_container_line(text); break;
    case 22: (void)monitor::parse_ps_detail_line(501, text); break;
    case 23: (void)monitor::parse_ps_owner(text); break;
    case 24: (void)monitor::parse_sleep_assertions(text); break;
    // system_profiler
    case 25: (void)monitor::parse_battery_health(text); break;
    case 26: (void)privacy::bluetooth_devices(text); break;
    case 27: fuzz::require(sorted_without_repeats(sellprep::parse_bluetooth_profile(text)), "devices sorted, no repeats"); break;
    case 28: (void)privacy::wifi_status(text); break;
    case 29: (void)privacy::current_network(text); break;
    // tmutil, brew, codesign
    case 30: (void)sellprep::parse_latest_backup(text); break;
    case 31: (void)storage::parse_snapshot_listing(text); break;
    case 32: check_brew_cleanup(text); break;
    case 33: (void)apps::codesign_team_id(text); break;
    // defaults
    case 34: (void)sellprep::account_signed_in(core::RunOutput{.wait_status = 0, .stdout_bytes = std::string(text)}); break;
    case 35: check_country(text); break;
    case 36: (void)privacy::preference_answer(std::string(text)); break;
    // nettop, networksetup, bluetoothctl, sysctl, osascript, csrutil and spctl
    case 37: check_network_apps(text); break;
    // This holds for any text, so a listing without a Wi-Fi device must still give an "en" name.
    case 38: fuzz::require(privacy::wifi_device(std::string(text)).starts_with("en"), "a Wi-Fi device is an en device"); break;
    case 39: (void)privacy::preferred_networks(first, second); break;
    case 40: fuzz::require(sorted_without_repeats(sellprep::parse_bluetoothctl_devices(text)), "devices sorted, no repeats"); break;
    case 41: (void)storage::parse_swap_usage(text); break;
    case 42: (void)monitor::parse_pressure_level(text); break;
    case 43: (void)monitor::parse_volume_settings(text); break;
    // Takes whatever number has no case of its own above.
    default: (void)privacy::state_from_text(text, {"status: enabled"}, {"status: disabled"}); break;
    }
    return 0;
}
