#pragma once  // src/monitor/io_text.h: counters of interfaces, disks and processors, and their rates

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/snapshot.h"

namespace brisklane::monitor {

// Two byte counters per key (in and out, or read and written). Keys compare byte-wise, which
// is the tie-break of every ranking built from them.
using CounterMap = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// `netstat -ibn`: bytes in and out per interface from its "<Link" rows; "lo0" left out.
[[nodiscard]] CounterMap parse_interface_counters(std::string_view listing);

// `ioreg -r -d 2 -w0 -c IOBlockStorageDriver`: bytes read and written per driver id.
[[nodiscard]] CounterMap parse_disk_statistics(std::string_view listing);

// The `-l` form of the same listing: each driver's first media, "Name (disk0)".
[[nodiscard]] std::map<std::string, std::string> parse_device_names(std::string_view listing);

// `top -l 2 -n 0 -s 1`: the last "CPU usage:" report.
[[nodiscard]] CpuUsage parse_top_cpu(std::string_view listing);

// Summed growth per second over the keys present in both maps whose counters did not go
// down. Nothing when no key qualified or `elapsed_secs` is not above 0.
[[nodiscard]] std::optional<std::pair<double, double>> counter_rates(const CounterMap& first, const CounterMap& second,
    double elapsed_secs);

// Per-device rates over the drivers of `second` also in `first`, in key order; devices whose
// counters went down are skipped, those that did not move are listed with 0.
[[nodiscard]] std::vector<DiskDevice> device_rates(const CounterMap& first, const CounterMap& second,
    const std::map<std::string, std::string>& names, double elapsed_secs);

// Tick counters of one processor: user, system, idle, nice.
struct ProcessorTicks {
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t nice = 0;
};

// How tick counters wrap: the Mach counters are 32 bits; the kernel's are 64.
enum class TickWidth { Bits32, Bits64 };

// Processor percentages over two samples; nothing when the samples are empty, of different
// processor counts, or nothing ticked.
[[nodiscard]] std::optional<CpuUsage> cpu_from_ticks(const std::vector<ProcessorTicks>& first,
    const std::vector<ProcessorTicks>& second, TickWidth width);

// Per-processor load in percent over the processors both samples have; empty when either is.
[[nodiscard]] std::vector<double> core_loads_from_ticks(const std::vector<ProcessorTicks>& first,
    const std::vector<ProcessorTicks>& second, TickWidth width);

}  // namespace brisklane::monitor
