#pragma once  // src/monitor/collectors.h: the two samplers a snapshot runs beside its own reads

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/machine_sources.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

inline constexpr std::chrono::milliseconds sample_interval{600};
inline constexpr std::size_t ranking_size = 8;

// What the disk, processor and network collector fills in a snapshot. `listing` is the process
// listing built from the two usage samples, for sources that list processes that way.
struct IoCpuNetworkSample {
    std::vector<double> core_loads;
    DiskIo disk_io;
    std::vector<AppPower> app_cpu_power;
    NetworkRates network;
    CpuUsage cpu;
    std::vector<AppNeuralMemory> app_neural_memory;
    std::optional<std::vector<ProcessInfo>> listing;
};

// What the disk, processor and network collector reads at each end of its interval, with the
// time each part was read (the processor ticks need none: their shares are ratios).
struct CounterSample {
    std::vector<ProcessorTicks> ticks;
    CounterMap interfaces;
    std::chrono::steady_clock::time_point interfaces_taken;
    DiskListing disks;  // the devices' names only in a sample read as an interval's end
    std::chrono::steady_clock::time_point disks_taken;
    ProcessTable processes;
    std::chrono::steady_clock::time_point processes_taken;
    ProcessDisk disk = ProcessDisk::Read;  // whether `processes` carries the disk counters
};

// The latest samples of the callers that sample over and over (the monitor loop, the monitor
// view's command). A snapshot compares with the latest one instead of taking a first sample of
// its own, so each snapshot reads every process once, and its rates cover the time since the
// latest snapshot of any caller. Two are kept: the latest of all, and the latest whose process
// table carries the disk counters, which a caller that ranks applications by disk use needs.
// Thread-safe; a kept sample is never changed, so callers share it without copying.
class SampleMemory {
public:
    // The latest sample no older than `max_age` (counted from when its processes were read) that
    // serves a caller reading `disk`; nothing when there is none.
    [[nodiscard]] std::shared_ptr<const CounterSample> recent(std::chrono::milliseconds max_age, ProcessDisk disk) const;
    // Keeps `sample` where it is newer than what is kept.
    void keep(std::shared_ptr<const CounterSample> sample);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const CounterSample> latest_;
    std::shared_ptr<const CounterSample> latest_with_disk_;
};

// How a collector samples: the least time between the two samples it compares, whether the
// process table reads the disk counters, and, for a caller that samples over and over, where the
// samples are kept and how old a kept one may be to serve as the first sample.
struct SampleOptions {
    std::chrono::milliseconds interval = sample_interval;
    ProcessDisk disk = ProcessDisk::Read;
    SampleMemory* memory = nullptr;
    std::chrono::milliseconds max_age{0};
};

// Two samples at least `interval` apart of ticks, interfaces, disks and per-process usage,
// turned into rates. The first is a recent sample from `options.memory` when there is one (the
// call then waits only for what is left of the interval since it), else one read now followed by
// a wait of `interval`; the second is kept in the memory. Blocking; never fails: what cannot be
// read stays empty or 0.
[[nodiscard]] IoCpuNetworkSample sample_io_cpu_network(MachineSources& sources, const SampleOptions& options = {});

// How a process counts in the application rankings: its bundle, or "process:<pid>" with its
// name; nothing skips it.
struct AppIdentity {
    std::string id;
    std::string name;
};
using IdentityOf = std::function<std::optional<AppIdentity>(std::uint32_t pid)>;

// The three application rankings over two usage tables `elapsed_secs` apart, each busiest
// first, equal values in id order, at most 8.
struct AppRankings {
    std::vector<DiskDevice> disk;
    std::vector<AppPower> power;
    std::vector<AppNeuralMemory> neural;
};
[[nodiscard]] AppRankings rank_applications(const ProcessTable& first, const ProcessTable& second,
    double elapsed_secs, const IdentityOf& identity_of);

// The process listing from two usage tables whose rows carry ListedFacts: processor use over
// the interval (a process that started in between over its whole life), busiest first.
[[nodiscard]] std::vector<ProcessInfo> listing_from_usage(const ProcessTable& first, const ProcessTable& second,
    double elapsed_secs);

// One client of the GPU in an accelerator listing.
struct GpuClient {
    std::uint32_t pid = 0;
    std::string name;
    std::uint64_t gpu_time = 0;  // nanoseconds
};
[[nodiscard]] std::map<std::string, GpuClient> parse_gpu_clients(std::string_view listing);

// Milliseconds of GPU time per second per application, from two client maps; busiest first,
// at most 8. `bundle_of` names the application of a process inside a bundle.
[[nodiscard]] std::vector<AppGpuActivity> rank_gpu_time(const std::map<std::string, GpuClient>& first,
    const std::map<std::string, GpuClient>& second, double elapsed_secs,
    const std::function<std::optional<AppBundle>(std::uint32_t)>& bundle_of);

struct GpuTimeSample {
    std::string listing;  // the second accelerator listing, empty when that read failed
    std::vector<AppGpuActivity> apps;
};

// Two accelerator listings `interval` apart. Blocking; never fails.
[[nodiscard]] GpuTimeSample sample_gpu_time(MachineSources& sources, std::chrono::milliseconds interval = sample_interval);

}  // namespace brisklane::monitor
