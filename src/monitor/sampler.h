#pragma once  // src/monitor/sampler.h: one fresh SystemSnapshot of the machine

#include <chrono>
#include <functional>

#include "monitor/collectors.h"
#include "monitor/machine_sources.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

// Fills one snapshot: starts the GPU collector and the disk, processor and network collector
// on two threads of its own, reads the rest of the machine meanwhile, and joins both before
// it returns, so no thread outlives the call. Blocks for at least `interval`. A collector that
// fails leaves its part at its defaults; only a thread that cannot be started fails the call
// (std::system_error). `own_pid` is left out of the agents.
// With `memory`, the per-process part compares with the caller's previous sample (see
// ProcessSampleMemory).
[[nodiscard]] SystemSnapshot take_snapshot(MachineSources& sources, std::uint32_t own_pid,
    std::chrono::milliseconds interval = sample_interval, ProcessSampleMemory* memory = nullptr);

// take_snapshot with this system's sources and this process's id.
[[nodiscard]] SystemSnapshot take_system_snapshot();

// The snapshots of the monitor loop: the per-process disk counters are left out (nothing the
// loop shows or alerts on uses the disk ranking of applications), and each cycle's process
// sample is the next cycle's first, kept while younger than `max_age`. Every call samples anew.
[[nodiscard]] std::function<SystemSnapshot()> make_loop_sampler(std::chrono::milliseconds max_age);

}  // namespace brisklane::monitor
