#pragma once  // src/core/blocking_pool.h: an elastic pool of threads for work that blocks

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace brisklane::core {

// Runs each submitted job on a thread of its own while fewer than `max_threads` are busy:
// a job that waits (on a tool, the disk, a dialog) never holds up another job, so a long
// scan cannot starve a cancel request. Past the cap, jobs wait in arrival order for a free
// thread. A thread that finds no work for `keep_alive` ends, so an idle pool holds none.
//
// Jobs must not throw; one that does is reported on standard error and the thread goes on.
// The destructor waits until every job submitted before it has finished.
class BlockingPool {
public:
    using Job = std::move_only_function<void()>;

    static constexpr std::size_t default_max_threads = 512;

    explicit BlockingPool(std::size_t max_threads = default_max_threads,
        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();

    // Queues `job` and returns at once; false (the job dropped) once the pool is shutting down.
    [[nodiscard]] bool submit(Job job);

    // Stops taking jobs and waits until every accepted job has finished and every thread has
    // ended, or until `deadline`; true when nothing is left. Idle threads end at once. For a
    // process that must end on time: jobs still running keep running (the destructor would
    // wait for them), so a false answer leaves ending the process without them to the caller.
    [[nodiscard]] bool stop_until(std::chrono::steady_clock::time_point deadline);

    // Threads alive now, busy or idle.
    std::size_t thread_count() const;

private:
    void worker_loop();

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable all_stopped_;
    std::deque<Job> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace brisklane::core
