#include "app/monitor_services.h"

#include <exception>
#include <iostream>
#include <mutex>

#include "app/native_texts.h"
#include "app/tray.h"
#include "monitor/history_db.h"
#include "monitor/history_recorder.h"
#include "monitor/sampler.h"
#include "shell/shell.h"

namespace brisklane::app {

// The way from the monitor's threads to the shell, cut when the shell is about to go away.
struct ShellLink {
    std::mutex mutex;
    shell::Shell* shell = nullptr;
};

namespace {

constexpr auto main_thread_wait = std::chrono::seconds(1);

// Recording follows the stored retention. Every failure on the way (no data folder, a database
// that cannot be opened, no row, a value that is no accepted retention) leaves it off, and none
// is reported: the history is a convenience, not a reason to disturb the start. A file that
// cannot be read is set aside by whichever opens it first; the page hears of it at its first
// history call. The lock is held across the read, so a retention the page sets meanwhile is never overwritten
// with the one stored before it.
void load_history_retention(monitor::HistoryRecorder& recorder)
{
    std::lock_guard lock(recorder.mutex);
    std::optional<std::uint16_t> retention;
    (void)monitor::with_app_history_db(recorder.file, [&](sqlite3* db) -> std::expected<void, std::string> {
        auto days = monitor::read_history_retention(db);
        if (!days)
            return std::unexpected(days.error());
        retention = monitor::history_retention_from_days(*days);
        return {};
    });
    recorder.retention_days = retention;
}

// The "stats" item: each change runs on the main thread while the loop waits for it, at most
// a second, so a main thread that has stopped running events never holds the loop.
class ShellStatsItem final : public monitor::StatsItem {
public:
    explicit ShellStatsItem(std::shared_ptr<ShellLink> link) : link_(std::move(link)) {}

    std::expected<void, std::string> set_title(std::optional<std::string> title) override
    {
        return on_main([title = std::move(title)](shell::Shell& shell) {
            shell.set_tray_title(stats_tray_id, title.value_or(""));
        });
    }

    std::expected<void, std::string> set_visible(bool visible) override
    {
        return on_main([visible](shell::Shell& shell) { shell.set_tray_visible(stats_tray_id, visible); });
    }

private:
    std::expected<void, std::string> on_main(std::function<void(shell::Shell&)> change)
    {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        {
            std::lock_guard lock(link_->mutex);
            if (link_->shell == nullptr)
                return std::unexpected(std::string("The shell has ended"));
            link_->shell->post_to_main([link = link_, change = std::move(change), done] {
                {
                    std::lock_guard inner(link->mutex);
                    if (link->shell != nullptr)
                        change(*link->shell);
                }
                done->set_value();
            });
        }
        if (finished.wait_for(main_thread_wait) != std::future_status::ready)
            return std::unexpected(std::string("The menu bar did not answer in time"));
        return {};
    }

    std::shared_ptr<ShellLink> link_;
};

std::expected<core::VolumeSpace, std::string> startup_volume_space() { return core::volume_free_space("/"); }

}  // namespace

monitor::Texts native_monitor_texts()
{
    return [](std::string_view key, const monitor::TextPairs& values) { return translate_with(key, values); };
}

MonitorServices::MonitorServices(AppState& state, shell::Shell& shell)
    : state_(state), link_(std::make_shared<ShellLink>())
{
    link_->shell = &shell;
    monitor::LowDiskWatcherOptions options;
    options.threshold = state.low_disk;
    options.notifications = state.notifications;
    options.texts = native_monitor_texts();
    options.volume_space = startup_volume_space;
    state.low_disk_watcher = std::make_shared<monitor::LowDiskWatcher>(std::move(options));
}

MonitorServices::~MonitorServices() { stop(std::chrono::milliseconds(0)); }

void MonitorServices::start(std::function<void(const monitor::StopSignal&)> body)
{
    std::promise<void> finished;
    Running running;
    running.done = finished.get_future();
    running.thread = std::thread([stop = stop_, body = std::move(body), finished = std::move(finished)]() mutable {
        try {
            body(*stop);
        } catch (const std::exception& error) {
            std::cerr << "[Brisklane Alert] background monitor stopped: " << error.what() << '\n';
        } catch (...) {
            std::cerr << "[Brisklane Alert] background monitor stopped\n";
        }
        finished.set_value();
    });
    running_.push_back(std::move(running));
}

void MonitorServices::start_low_disk_watcher()
{
    if (std::exchange(watcher_started_, true))
        return;
    start([watcher = state_.low_disk_watcher](const monitor::StopSignal& stop) { watcher->run(stop); });
}

void MonitorServices::start_monitor_loop()
{
    if (std::exchange(loop_started_, true))
        return;
    monitor::MonitorLoopOptions options;
    options.settings = state_.monitor;
    options.stats = std::make_shared<ShellStatsItem>(link_);
    // A sample older than the longest cycle plus a snapshot is never compared with.
    options.take_snapshot = monitor::make_loop_sampler(state_.snapshots, options.alerts_cycle + std::chrono::seconds(10));
    options.volume_space = startup_volume_space;
    options.read_sensors = [] { return monitor::read_system_sensors(); };
    options.outlet.notifications = state_.notifications;
    options.outlet.texts = native_monitor_texts();
    options.texts = native_monitor_texts();
    start([options = std::move(options)](const monitor::StopSignal& stop) mutable {
        options.sleep = [&stop](std::chrono::milliseconds step) { return stop.sleep_for(step); };
        monitor::MonitorLoop(std::move(options)).run();
    });
}

void MonitorServices::start_history_recorder()
{
    if (std::exchange(recorder_started_, true))
        return;
    // The stored retention is read here, before the loop's first pass, rather than on the main
    // thread: opening the database took up to 2 s on a busy disk, with the window not yet shown.
    start([options = monitor::system_history_recorder_options(state_.history)](const monitor::StopSignal& stop) {
        load_history_retention(*options.recorder);
        monitor::HistoryRecorderLoop(options).run(stop);
    });
}

std::size_t MonitorServices::stop(std::chrono::milliseconds limit)
{
    stop_->request_stop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t joined = 0;
    for (auto& running : running_) {
        if (!running.thread.joinable())
            continue;
        if (running.done.wait_until(deadline) == std::future_status::ready) {
            running.thread.join();
            ++joined;
        } else {
            running.thread.detach();
        }
    }
    std::lock_guard lock(link_->mutex);
    link_->shell = nullptr;
    return joined;
}

}  // namespace brisklane::app
