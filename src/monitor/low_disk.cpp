/*
 * Compares a volume's free share with a threshold and posts one notification per dip below it.
 * Checks come from the periodic loop in run, from direct calls to check, and from request_check,
 * which uses a detached thread; check_mutex_ makes them take turns. The separate request_mutex_
 * guards running_ and follow_up_, from which wait_idle learns that requested work has ended. The
 * watcher must already be owned by a shared_ptr when request_check is called, because
 * shared_from_this throws otherwise.
 */
#include "monitor/low_disk.h"

#include <iostream>
#include <thread>

#include "core/number_text.h"

namespace brisklane::monitor {
namespace {

// Polls 0, 12, 24 and so on write a status line; requested checks advance the count too.
constexpr std::uint32_t poll_line_every = 12;
constexpr double bytes_per_gb = 1024.0 * 1024.0 * 1024.0;

std::string seconds_text(std::chrono::milliseconds duration)
{
    // Integer division drops the fraction: 20'000 ms reads "20s" and 1'999 ms reads "1s".
    return core::integer_text(static_cast<std::int64_t>(duration.count() / 1000)) + "s";
}

}  // namespace

LowDiskWatcher::LowDiskWatcher(LowDiskWatcherOptions options) : options_(std::move(options)) {}

void LowDiskWatcher::write(const std::string& line) const
{
    // One insertion per line, so lines of concurrent threads never interleave mid-line.
    std::ostream& out = options_.log != nullptr ? *options_.log : std::cerr;
    out << ("[Brisklane Alert] " + line + "\n") << std::flush;
}

void LowDiskWatcher::check()
{
    std::lock_guard lock(check_mutex_);
    check_locked();
}

void LowDiskWatcher::check_locked()
{
    // A failed read returns before the poll is counted and leaves fired_ as it was, so it neither
    // alerts nor rearms.
    auto space = options_.volume_space();
    if (!space) {
        write("✗ Failed to read disk usage: " + space.error());
        return;
    }
    if (space->total_bytes == 0) {
        write("✗ Boot volume total is 0 (invalid)");
        return;
    }
    // Converting before dividing keeps the fraction: 25 free of 500 gives 5.0, where integer
    // division would give 0.
    const double percent =
        static_cast<double>(space->available_bytes) / static_cast<double>(space->total_bytes) * 100.0;
    const std::uint8_t threshold = options_.threshold->percent.load(std::memory_order_relaxed);
    const bool fired = fired_.load();
    const std::string pct = core::fixed_text(percent, 1);
    const std::string limit = core::integer_text(static_cast<std::int64_t>(threshold));

    const std::uint32_t poll = poll_count_.fetch_add(1);
    if (poll % poll_line_every == 0)
        write("Poll #" + core::integer_text(static_cast<std::uint64_t>(poll)) + ": " + pct + "% free (threshold: "
            + limit + "%, alerted: " + (fired ? "true" : "false") + ")");

    // The unrounded figure decides, and equality counts as recovered: with a threshold of 10, 10.0
    // rearms while 9.96 is still low.
    if (percent >= threshold) {
        if (fired) {
            write("↻ RESET: Disk recovered to " + pct + "% free (above " + limit + "% threshold)");
            fired_.store(false);
        }
        return;
    }
    if (fired)
        return;
    write("🔔 FIRING ALERT: " + pct + "% free (below " + limit + "% threshold)");

    auto permission = notification_permission(options_.notifications);
    if (permission == NotificationPermission::Unknown)
        permission = request_notification_authorization(options_.notifications);
    // Returning with fired_ still false keeps the alert armed, so the next low check tries again.
    if (permission != NotificationPermission::Granted) {
        write("Notification permission: " + std::string(permission_name(permission)));
        write("✗ Cannot show alert: notification permission not granted");
        return;
    }
    const std::string title = options_.texts("alert.lowDisk.title", {});
    const std::string body = options_.texts("alert.lowDisk.body",
        {{"pct", pct}, {"gb", core::fixed_text(static_cast<double>(space->available_bytes) / bytes_per_gb, 1)}});
    if (auto posted = post_notification(options_.notifications, title, body); !posted) {
        write("✗ Failed to show notification: " + posted.error());
        return;
    }
    // Set only after the post succeeded; a failed post is therefore retried by the next low check.
    fired_.store(true);
    write("✓ Notification sent successfully");
}

bool LowDiskWatcher::request_check()
{
    {
        std::lock_guard lock(request_mutex_);
        if (running_) {
            follow_up_ = true;
            return false;
        }
        running_ = true;
    }
    // The thread holds the watcher, so it stays valid even when the shell has let go of it.
    std::thread([self = shared_from_this()] { self->run_requested_checks(); }).detach();
    return true;
}

void LowDiskWatcher::run_requested_checks()
{
    for (;;) {
        // An exception leaving a detached thread would end the process; catching it here also lets
        // the loop go on to clear running_.
        try {
            check();
        } catch (const std::exception& error) {
            write(std::string("✗ Failed to read disk usage: ") + error.what());
        }
        // Testing follow_up_ and clearing running_ under one lock loses no request: one that comes
        // earlier is seen here, and one that comes later finds running_ false and starts a new
        // thread. The lock is released before the next check.
        std::lock_guard lock(request_mutex_);
        if (!follow_up_) {
            running_ = false;
            idle_.notify_all();
            return;
        }
        follow_up_ = false;
    }
}

void LowDiskWatcher::wait_idle()
{
    std::unique_lock lock(request_mutex_);
    // The predicate returns at once when nothing runs and guards against spurious wakeups.
    idle_.wait(lock, [this] { return !running_; });
}

void LowDiskWatcher::run(const StopSignal& stop)
{
    write("Background disk monitor spawned. First check in " + seconds_text(options_.first_delay) + ", then every "
        + seconds_text(options_.period) + ".");
    if (!stop.sleep_for(options_.first_delay))
        return;
    write("Starting periodic disk checks...");
    do {
        check();
    } while (stop.sleep_for(options_.period));
}

}  // namespace brisklane::monitor
