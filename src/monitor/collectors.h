#pragma once  // src/monitor/collectors.h: the two samplers a snapshot runs beside its own reads

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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

// The last per-process sample of a caller that samples over and over (the monitor loop). The
// next snapshot compares with it instead of taking a first sample of its own, so each cycle
// reads every process once, and processor use covers the whole time since the last cycle.
// A sample older than `max_age` is not used. Thread-safe.
class ProcessSampleMemory {
public:
    explicit ProcessSampleMemory(std::chrono::milliseconds max_age) : max_age_(max_age) {}
    [[nodiscard]] std::optional<std::pair<ProcessTable, std::chrono::steady_clock::time_point>> recent() const;
    void keep(ProcessTable table, std::chrono::steady_clock::time_point taken);

private:
    std::chrono::milliseconds max_age_;
    mutable std::mutex mutex_;
    std::optional<std::pair<ProcessTable, std::chrono::steady_clock::time_point>> last_;
};

// Two samples `interval` apart of ticks, interfaces, disks and per-process usage, turned into
// rates. With `memory`, a recent per-process sample there serves as the first one. Blocking (at
// least `interval`); never fails: what cannot be read stays empty or 0.
[[nodiscard]] IoCpuNetworkSample sample_io_cpu_network(MachineSources& sources,
    std::chrono::milliseconds interval = sample_interval, ProcessSampleMemory* memory = nullptr);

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
