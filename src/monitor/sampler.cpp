#include "monitor/sampler.h"

#include <unistd.h>

#include <exception>
#include <thread>

#include "monitor/agents.h"
#include "monitor/snapshot_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::size_t top_count = 8;

// Runs `fn` on a thread of its own and keeps its result; a failure of `fn` is kept as "no
// result". The destructor joins, so the thread never outlives the scope that made it.
template <typename T>
class ScopedTask {
public:
    template <typename Fn>
    explicit ScopedTask(Fn fn)
        : thread_([this, fn = std::move(fn)]() mutable {
              try {
                  result_ = fn();
              } catch (...) {
                  result_.reset();
              }
          })
    {
    }
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ~ScopedTask() { join(); }

    std::optional<T> take()
    {
        join();
        return std::move(result_);
    }

private:
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    std::optional<T> result_;
    std::thread thread_;  // last, so the members it writes exist before it starts
};

void apply_listing(SystemSnapshot& snapshot, std::vector<ProcessInfo> listing, std::uint32_t own_pid)
{
    snapshot.all_processes = std::move(listing);
    const auto n = std::min(top_count, snapshot.all_processes.size());
    snapshot.top_processes.assign(snapshot.all_processes.begin(), snapshot.all_processes.begin() + static_cast<long>(n));
    if (snapshot.all_processes.empty())
        snapshot.agents.reset();
    else
        snapshot.agents = detect_agents(snapshot.all_processes, own_pid);
}

}  // namespace

SystemSnapshot take_snapshot(MachineSources& sources, std::uint32_t own_pid, std::chrono::milliseconds interval,
    ProcessSampleMemory* memory)
{
    ScopedTask<GpuTimeSample> gpu([&sources, interval] { return sample_gpu_time(sources, interval); });
    ScopedTask<IoCpuNetworkSample> io([&sources, interval, memory] {
        return sample_io_cpu_network(sources, interval, memory);
    });

    SystemSnapshot snapshot;
    snapshot.chip = sources.chip();
    snapshot.cores = sources.cores();
    snapshot.memory = sources.memory();
    snapshot.power = sources.power();
    std::vector<ProcessInfo> listing = sources.processes();

    auto gpu_sample = gpu.take();
    if (gpu_sample)
        snapshot.app_gpu_activity = std::move(gpu_sample->apps);

    snapshot.system.uptime_secs = sources.uptime_secs();
    snapshot.system.load_avg = sources.load_avg();
    if (auto thermal = sources.thermal_state())
        snapshot.system.thermal = thermal_text(*thermal);
    snapshot.neural_engine_cores = sources.neural_engine_cores();

    // A failed collector leaves every field it fills at its default: empty, unavailable, 0.
    if (auto sample = io.take()) {
        snapshot.core_loads = std::move(sample->core_loads);
        snapshot.disk_io = std::move(sample->disk_io);
        snapshot.app_cpu_power = std::move(sample->app_cpu_power);
        snapshot.network = sample->network;
        snapshot.cpu = sample->cpu;
        snapshot.app_neural_memory = std::move(sample->app_neural_memory);
        if (sources.lists_processes_from_usage() && sample->listing)
            listing = std::move(*sample->listing);
    }
    apply_listing(snapshot, std::move(listing), own_pid);

    if (gpu_sample) {
        snapshot.gpu = gpu_utilisation(gpu_sample->listing);
        snapshot.gpu_memory = gpu_memory_in_use(gpu_sample->listing);
    }
    return snapshot;
}

SystemSnapshot take_system_snapshot()
{
    auto sources = make_default_sources();
    return take_snapshot(*sources, static_cast<std::uint32_t>(::getpid()));
}

std::function<SystemSnapshot()> make_loop_sampler(std::chrono::milliseconds max_age)
{
    std::shared_ptr<MachineSources> sources = make_default_sources(ProcessDisk::Skip);
    auto memory = std::make_shared<ProcessSampleMemory>(max_age);
    return [sources, memory] {
        return take_snapshot(*sources, static_cast<std::uint32_t>(::getpid()), sample_interval, memory.get());
    };
}

}  // namespace brisklane::monitor
