#include "core/blocking_pool.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace brisklane::core {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive)
{
}

BlockingPool::~BlockingPool()
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    // Workers drain the queue before they stop, so every accepted job still runs.
    all_stopped_.wait(lock, [this] { return threads_ == 0; });
}

bool BlockingPool::stop_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    return all_stopped_.wait_until(lock, deadline, [this] { return threads_ == 0; });
}

bool BlockingPool::submit(Job job)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return false;
    jobs_.push_back(std::move(job));
    // An idle thread already woken for an earlier job does not count as free.
    if (idle_ >= jobs_.size()) {
        work_ready_.notify_one();
        return true;
    }
    if (threads_ < max_threads_) {
        ++threads_;
        std::thread([this] { worker_loop(); }).detach();
    }
    return true;
}

std::size_t BlockingPool::thread_count() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

void BlockingPool::worker_loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_)
                break;
            ++idle_;
            const bool woken = work_ready_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woken)
                break;
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "blocking job failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "blocking job failed with a non-standard exception\n");
        }
        job = nullptr;  // release what the job captured before taking the lock again
        lock.lock();
    }
    --threads_;
    // Notified under the lock: the destructor cannot return (and free the condition
    // variable) before this thread has let go of the mutex, after which it touches nothing.
    all_stopped_.notify_all();
}

}  // namespace brisklane::core
