#pragma once  // src/monitor/snapshot_text.h: the macOS tools the snapshot reads, as pure parsers

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/snapshot.h"

namespace brisklane::monitor {

// The value of the first `vm_stat` line whose label (the text before ":", trimmed) equals
// `label`: its ASCII digits as a count of pages, times `page_size`; 0 without such a line.
[[nodiscard]] std::uint64_t vm_stat_bytes(std::string_view listing, std::string_view label, std::uint64_t page_size);

// The memory figures of one `vm_stat` listing for a machine of `total` bytes.
[[nodiscard]] MemoryUsage memory_from_vm_stat(std::string_view listing, std::uint64_t total, std::uint64_t page_size);

// The label of a battery state: "Fully Charged", "Charging", "On Battery", "Not Charging" or empty.
[[nodiscard]] std::string_view battery_state_label(std::string_view state);

// The power figures of `pmset -g batt` (source, percent, state and summary) completed from the
// `ioreg … AppleSmartBattery` listing (cycle count, health, temperature, watts).
[[nodiscard]] PowerStatus parse_power(std::string_view pmset_text, std::string_view battery_listing);

// An elapsed time of the process listing, [days-][hours:]minutes:seconds, in seconds.
[[nodiscard]] std::optional<std::uint64_t> parse_elapsed(std::string_view field);

// `/bin/ps -Aceo pid,ppid,pcpu,rss,etime,state,comm -r`: the rows after the header, in
// listing order; lines that do not read are dropped.
[[nodiscard]] std::vector<ProcessInfo> parse_process_listing(std::string_view listing);

// `sysctl -n kern.boottime` ("{ sec = 1700000000, usec = 0 } …"): the seconds; 0 when missing.
[[nodiscard]] std::uint64_t parse_boot_time(std::string_view text);

// `sysctl -n vm.loadavg` ("{ 1.23 1.45 1.67 }"): the three averages, 0 for what does not read.
[[nodiscard]] std::array<double, 3> parse_sysctl_loadavg(std::string_view text);

// The thermal state number as text: "Normal", "Elevated", "High", "Critical"; empty otherwise.
[[nodiscard]] std::string thermal_text(int state);

// From the accelerator listing: the largest "Device Utilization %" of at most 100, and the
// sum of the "In use system memory" figures; each absent when none reads.
[[nodiscard]] std::optional<double> gpu_utilisation(std::string_view listing);
[[nodiscard]] std::optional<std::uint64_t> gpu_memory_in_use(std::string_view listing);

}  // namespace brisklane::monitor
