#pragma once  // src/monitor/sampler.h: one fresh SystemSnapshot of the machine

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "monitor/collectors.h"
#include "monitor/machine_sources.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

// Fills one snapshot: starts the GPU collector and the disk, processor and network collector
// on two threads of its own, reads the rest of the machine meanwhile, and joins both before
// it returns, so no thread outlives the call. Blocks for at least `options.interval`, less what
// has passed since a kept sample it compares with (see SampleOptions). A collector that fails
// leaves its part at its defaults; only a thread that cannot be started fails the call
// (std::system_error). `own_pid` is left out of the agents.
[[nodiscard]] SystemSnapshot take_snapshot(MachineSources& sources, std::uint32_t own_pid,
    const SampleOptions& options = {});

// take_snapshot with this system's sources and this process's id, sampling twice.
[[nodiscard]] SystemSnapshot take_system_snapshot();

// The snapshots of the callers in one process that sample over and over: the monitor loop and
// the monitor view's command. They share this system's sources, which keep the processes' files
// open between sweeps (ProcessFiles::Keep), and one SampleMemory, so each snapshot compares
// with the latest one of either caller younger than its `max_age` and reads every process once;
// only a caller that finds none samples twice, `interval` apart. Thread-safe.
class SharedSampler {
public:
    SharedSampler();
    explicit SharedSampler(std::shared_ptr<MachineSources> sources, std::chrono::milliseconds interval = sample_interval);

    // A new snapshot; or, with `reuse_within`, the latest snapshot when it read the disk
    // counters (the view's: the loop's own never serve again) and ended less than that long ago.
    [[nodiscard]] SystemSnapshot take(ProcessDisk disk, std::chrono::milliseconds max_age,
        std::chrono::milliseconds reuse_within = std::chrono::milliseconds(0));

private:
    struct Taken {
        SystemSnapshot snapshot;
        std::chrono::steady_clock::time_point ended;
        ProcessDisk disk = ProcessDisk::Read;
    };

    std::shared_ptr<MachineSources> sources_;
    std::chrono::milliseconds interval_;
    SampleMemory memory_;
    std::mutex latest_mutex_;
    std::shared_ptr<const Taken> latest_;
};

// How old the latest sample may be for the monitor view's snapshot to compare with it: longer
// than the view's slowest refresh (5 s) and a snapshot.
inline constexpr std::chrono::milliseconds view_sample_max_age{10'000};

// How recent the view's snapshot must be for the monitor loop to take it as its own: while the
// view refreshes every second, the loop reads nothing itself, and its figures are at most a
// second old.
inline constexpr std::chrono::milliseconds loop_reuse_within{1'000};

// The snapshots of the monitor loop through `sampler`: the per-process disk counters are left
// out (nothing the loop shows or alerts on uses the disk ranking of applications), a kept
// sample younger than `max_age` is the first one, and a snapshot of the view younger than
// `reuse_within` is taken as it is.
[[nodiscard]] std::function<SystemSnapshot()> make_loop_sampler(std::shared_ptr<SharedSampler> sampler,
    std::chrono::milliseconds max_age, std::chrono::milliseconds reuse_within = loop_reuse_within);

}  // namespace brisklane::monitor
