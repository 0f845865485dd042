#pragma once  // src/storage/scan_pool.h: the second data-parallel pool, whose threads read the disk at low priority
//
// Long background collections (large and old files, insights, duplicates, similar media, junk)
// run here so that the global pool and the command runtime stay free for the disk map and for
// quick commands. Every thread that works in the pool reads the disk at the lowest best-effort
// I/O priority while it is inside, and gets its own priority back when it leaves.

#include <functional>
#include <memory>

#include <tbb/global_control.h>

namespace brisklane::storage {

// What else the process serves while it scans.
enum class ScanPoolShare {
    // The desktop application: its page and its commands keep a processor of their own.
    WithOtherWork,
    // A command-line run that waits for its one scan: a crawl of many small files spends most of
    // its time waiting for folders and inodes from the disk, one read at a time per worker, so
    // several workers per processor keep several reads in flight.
    ScanOnly,
};

// Workers for a process that may use `processors` (platform::usable_processors). With other work:
// one fewer than the processors but at least 2; scan only: four per processor, at most 64. An
// unknown number (0 or negative) counts as four processors.
[[nodiscard]] int scan_pool_workers(long processors, ScanPoolShare share) noexcept;

// Holds oneTBB, while the result lives, to the threads the process may use: the usable
// processors, or the scan pool's workers where they are more (one processor still gets a pool of
// 2), and sizes the scan pool for `share`. oneTBB itself reads only the affinity mask, not a
// cgroup's quota, and refuses a pool larger than its limit with a warning on standard error.
// Each executable makes one at its start, before any parallel work, and keeps it until it ends.
[[nodiscard]] std::unique_ptr<tbb::global_control> limit_data_parallelism(ScanPoolShare share);

// Runs `work` inside the process-wide scan pool and waits for it; oneTBB parallel algorithms
// called from `work` spread over the pool's threads. The pool is built on the first call; when
// building it fails, a message goes to standard error once and every call runs `work` on the
// calling thread with the global pool. Exceptions thrown by `work` propagate to the caller.
void run_in_scan_pool(const std::function<void()>& work);

// Sets the calling thread's disk I/O priority to the one the scan pool's workers read at (the
// lowest best-effort level), for threads of their own that do background scan work. Never fails
// loudly: a refusal leaves the priority as it was.
void lower_io_priority() noexcept;

// The disk I/O priority of the calling thread as the kernel encodes it (class << 13 | level),
// or -1 when it cannot be read.
[[nodiscard]] int current_io_priority() noexcept;

}  // namespace brisklane::storage
