// What the system's tools print, as the monitor, the applications and the privacy areas read
// it; the first byte picks the reader. Readers of two texts take them split at the first NUL.
#include "apps/last_used.h"
#include "apps/login_items.h"
#include "apps/receipts.h"
#include "monitor/collectors.h"
#include "monitor/io_text.h"
#include "monitor/processes.h"
#include "monitor/sensors.h"
#include "monitor/snapshot_text.h"
#include "privacy/macos_updates.h"
#include "privacy/tcc_permissions.h"
#include "fuzz_support.h"

#include <span>

using namespace brisklane;

namespace {

std::pair<std::string_view, std::string_view> halves(std::string_view text)
{
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, nul), text.substr(nul + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 17);
    const auto [first, second] = halves(text);
    switch (which) {
    case 0: (void)monitor::parse_interface_counters(text); break;
    case 1: (void)monitor::parse_disk_statistics(text); break;
    case 2: (void)monitor::parse_device_names(text); break;
    case 3: (void)monitor::parse_top_cpu(text); break;
    case 4: (void)monitor::parse_power(first, second); break;
    case 5: (void)monitor::parse_process_listing(text); break;
    case 6: (void)monitor::parse_boot_time(text); break;
    case 7: (void)monitor::parse_sysctl_loadavg(text); break;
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
    default: (void)privacy::parse_tcc_rows(text, "user"); break;
    }
    return 0;
}
