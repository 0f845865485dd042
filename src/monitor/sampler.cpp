/*
 * Builds a snapshot of the machine from readings taken side by side. take_snapshot starts two
 * collectors on threads of their own, reads other figures on the calling thread and joins both, so
 * the sources are used from three threads at once. SharedSampler keeps the sources, one sample
 * memory and the latest snapshot across calls; its mutex guards just the pointer to that snapshot
 * and is not held while sampling.
 */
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
              // An exception that left a thread's function would end the program through
              // std::terminate, so it becomes an empty result here.
              try {
                  result_ = fn();
              } catch (...) {
                  result_.reset();
              }
          })
    {
    }
    // The running thread holds this object's address, so it must not be copied or moved; deleting
    // the copy removes the implicit move too.
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ~ScopedTask() { join(); }

    // Joining first makes the thread's write to the result visible here. Call it once, since the
    // value is moved out.
    std::optional<T> take()
    {
        join();
        return std::move(result_);
    }

private:
    void join()
    {
        // The destructor comes here again after take, and joining the same thread twice would
        // throw.
        if (thread_.joinable())
            thread_.join();
    }

    std::optional<T> result_;
    std::thread thread_;  // last, so the members it writes exist before it starts
};

void apply_listing(SystemSnapshot& snapshot, std::vector<ProcessInfo> listing, std::uint32_t own_pid)
{
    snapshot.all_processes = std::move(listing);
    // The first eight are taken as they stand, so the order of the listing decides which processes
    // count as top; three rows give three.
    const auto n = std::min(top_count, snapshot.all_processes.size());
    snapshot.top_processes.assign(snapshot.all_processes.begin(), snapshot.all_processes.begin() + static_cast<long>(n));
    if (snapshot.all_processes.empty())
        snapshot.agents.reset();
    else
        snapshot.agents = detect_agents(snapshot.all_processes, own_pid);
}

}  // namespace

SystemSnapshot take_snapshot(MachineSources& sources, std::uint32_t own_pid, const SampleOptions& options)
{
    // Both tasks hold references to the arguments; their destructors join even when a reading
    // below throws, so no thread is left using them.
    ScopedTask<GpuTimeSample> gpu([&sources, &options] { return sample_gpu_time(sources, options.interval); });
    ScopedTask<IoCpuNetworkSample> io([&sources, &options] { return sample_io_cpu_network(sources, options); });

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
    // Has to follow the join of the second collector, because its listing may replace the one read
    // above.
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

SharedSampler::SharedSampler() : SharedSampler(make_default_sources(ProcessFiles::Keep)) {}

SharedSampler::SharedSampler(std::shared_ptr<MachineSources> sources, std::chrono::milliseconds interval)
    : sources_(std::move(sources)), interval_(interval)
{
}

SystemSnapshot SharedSampler::take(ProcessDisk disk, std::chrono::milliseconds max_age,
    std::chrono::milliseconds reuse_within)
{
    if (reuse_within.count() > 0) {
        std::shared_ptr<const Taken> latest;
        {
            std::lock_guard lock(latest_mutex_);
            latest = latest_;
        }
        // Age counts from the end of the sampling: with a limit of 1000 ms a snapshot that ended
        // 400 ms ago is reused, one of exactly 1000 ms is not. A snapshot without disk counters
        // also replaces latest_, which stops the reuse until one with them is stored.
        if (latest && latest->disk == ProcessDisk::Read && std::chrono::steady_clock::now() - latest->ended < reuse_within)
            return latest->snapshot;
    }
    auto taken = std::make_shared<Taken>();
    taken->snapshot = take_snapshot(*sources_, static_cast<std::uint32_t>(::getpid()),
        SampleOptions{.interval = interval_, .disk = disk, .memory = &memory_, .max_age = max_age});
    taken->ended = std::chrono::steady_clock::now();
    taken->disk = disk;
    // Copied before the pointer is moved away and before the lock, which then covers just the
    // swap.
    SystemSnapshot snapshot = taken->snapshot;
    std::lock_guard lock(latest_mutex_);
    latest_ = std::move(taken);
    return snapshot;
}

std::function<SystemSnapshot()> make_loop_sampler(std::shared_ptr<SharedSampler> sampler, std::chrono::milliseconds max_age,
    std::chrono::milliseconds reuse_within)
{
    return [sampler = std::move(sampler), max_age, reuse_within] {
        return sampler->take(ProcessDisk::Skip, max_age, reuse_within);
    };
}

}  // namespace brisklane::monitor
