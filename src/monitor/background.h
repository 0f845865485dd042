#pragma once  // src/monitor/background.h: what the monitor's long-running threads share with the shell

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisklane::monitor {

// The texts the monitor shows itself, in the UI language: a key of the native text table with
// each "{name}" replaced by its value, pair by pair. The shell supplies its own table.
using TextPairs = std::vector<std::pair<std::string, std::string>>;
using Texts = std::function<std::string(std::string_view key, const TextPairs& values)>;

// The stop request of the long-running threads: set once when the application quits. Their
// waits end at once when it comes, so the shell can join them within a fraction of a second.
class StopSignal {
public:
    void request_stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    [[nodiscard]] bool stop_requested() const
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Waits `duration`; false when the stop came first (or had come already).
    [[nodiscard]] bool sleep_for(std::chrono::milliseconds duration) const
    {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, duration, [this] { return stopped_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace brisklane::monitor
