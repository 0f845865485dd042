#include "storage/scan_pool.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/processors.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

namespace brisklane::storage {
namespace {

// From the kernel's ioprio interface (no libc wrapper exists).
constexpr int kIoprioWhoProcess = 1;  // with id 0: the calling thread
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioLowestLevel = 7;
constexpr int kBackgroundPriority = kIoprioClassBestEffort << kIoprioClassShift | kIoprioLowestLevel;

int set_io_priority(int priority) noexcept
{
    return static_cast<int>(::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, priority));
}

// oneTBB threads move between arenas, so the priority is lowered on every entry into the scan
// pool and restored on every exit, never set once per thread.
class LowIoPriority final : public tbb::task_scheduler_observer {
public:
    explicit LowIoPriority(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~LowIoPriority() override { observe(false); }

    void on_scheduler_entry(bool) override
    {
        saved_.local() = current_io_priority();
        set_io_priority(kBackgroundPriority);
    }
    void on_scheduler_exit(bool) override
    {
        if (const int saved = saved_.local(); saved >= 0)
            set_io_priority(saved);
    }

private:
    tbb::enumerable_thread_specific<int> saved_;
};

struct ScanPool {
    explicit ScanPool(int workers) : arena(workers) { arena.initialize(); }
    tbb::task_arena arena;
    LowIoPriority observer{arena};
};

// Set by limit_data_parallelism before the pool is built.
std::atomic<ScanPoolShare> pool_share{ScanPoolShare::WithOtherWork};

// The process-wide pool: built once on first use and never destroyed; null when building failed.
// Destroying it at exit raced with workers that were still leaving the arena: they could call the
// observer as it went, and its entry in the arena's list outlived it.
ScanPool* scan_pool()
{
    static ScanPool* const pool = []() -> ScanPool* {
        try {
            return new ScanPool(scan_pool_workers(platform::usable_processors(), pool_share.load()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[scanner] could not build scan thread pool: %s\n", e.what());
            return nullptr;
        }
    }();
    return pool;
}

}  // namespace

int scan_pool_workers(long processors, ScanPoolShare share) noexcept
{
    constexpr long kWhenUnknown = 4;
    constexpr long kReadsInFlightPerProcessor = 4;
    // Each worker holds a few descriptors while it opens a folder; the bound keeps them all well
    // inside the usual limit of 1,024 beside the walk's own budget.
    constexpr long kMostScanOnlyWorkers = 64;
    const long usable = processors > 0 ? processors : kWhenUnknown;
    if (share == ScanPoolShare::ScanOnly)
        return static_cast<int>(std::min(usable * kReadsInFlightPerProcessor, kMostScanOnlyWorkers));
    return static_cast<int>(std::max(2L, usable - 1));
}

std::unique_ptr<tbb::global_control> limit_data_parallelism(ScanPoolShare share)
{
    pool_share.store(share);
    const long processors = platform::usable_processors();
    const auto threads = static_cast<std::size_t>(std::max<long>(processors, scan_pool_workers(processors, share)));
    return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
}

void run_in_scan_pool(const std::function<void()>& work)
{
    ScanPool* pool = scan_pool();
    if (pool == nullptr) {
        work();
        return;
    }
    pool->arena.execute(work);
}

void lower_io_priority() noexcept
{
    set_io_priority(kBackgroundPriority);
}

int current_io_priority() noexcept
{
    return static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, 0));
}

}  // namespace brisklane::storage
