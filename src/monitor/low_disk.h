#pragma once  // src/monitor/low_disk.h: the warning when the startup volume runs low on space

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "core/volume_space.h"
#include "monitor/background.h"
#include "monitor/monitor_settings.h"
#include "monitor/notifications.h"

namespace brisklane::monitor {

struct LowDiskWatcherOptions {
    std::shared_ptr<LowDiskThreshold> threshold;
    Notifications notifications;
    Texts texts;
    // The startup volume's space; volume_free_space("/") in the application.
    std::function<std::expected<core::VolumeSpace, std::string>()> volume_space;
    std::ostream* log = nullptr;  // the "[Brisklane Alert]" trace; standard error when null
    std::chrono::milliseconds first_delay{20'000};
    std::chrono::milliseconds period{300'000};
};

// The watcher's state, shared by its thread and the checks a threshold change asks for: armed
// until a notification was delivered, armed again once the space is back at the threshold.
// Checks never overlap: one runs at a time, and a check asked for while one runs is merged
// into a single follow-up, so a slider dragged through twenty values runs two checks, not
// twenty threads that each may notify.
class LowDiskWatcher : public std::enable_shared_from_this<LowDiskWatcher> {
public:
    explicit LowDiskWatcher(LowDiskWatcherOptions options);

    // One check now, on the calling thread, after any check that is running.
    void check();

    // Runs a check on a thread of its own and returns at once. When a check is running, the
    // request becomes one follow-up check after it (requests meanwhile add nothing); returns
    // whether a thread was started.
    bool request_check();

    // The watcher thread's body: the start line, the first check after `first_delay`, then one
    // every `period` counted from the end of a check, until `stop` is requested.
    void run(const StopSignal& stop);

    // Blocks until no requested check runs or waits.
    void wait_idle();

    [[nodiscard]] bool fired() const { return fired_.load(); }

private:
    void check_locked();
    void run_requested_checks();
    void write(const std::string& line) const;

    LowDiskWatcherOptions options_;
    std::atomic<bool> fired_{false};
    std::atomic<std::uint32_t> poll_count_{0};
    std::mutex check_mutex_;  // held for the whole of one check

    std::mutex request_mutex_;
    std::condition_variable idle_;
    bool running_ = false;    // a requested check's thread is at work
    bool follow_up_ = false;  // one more check after it
};

}  // namespace brisklane::monitor
