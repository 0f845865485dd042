#pragma once  // src/app/monitor_services.h: the monitor's long-running threads in the desktop application

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "monitor/background.h"
#include "monitor/monitor_loop.h"

namespace brisklane::shell {
class Shell;
}

namespace brisklane::app {

struct ShellLink;

// The low-disk watcher, the monitor loop and the history recorder, started by the set-up hook
// and stopped when the event loop has ended. All hold their shared values by reference count, so a thread that is
// still inside a notification call when `stop` gives up on it stays safe on its own.
class MonitorServices {
public:
    MonitorServices(AppState& state, shell::Shell& shell);
    MonitorServices(const MonitorServices&) = delete;
    MonitorServices& operator=(const MonitorServices&) = delete;
    ~MonitorServices();

    // Each starts its thread once; a second call does nothing.
    void start_low_disk_watcher();
    void start_monitor_loop();
    void start_history_recorder();

    // Asks the threads to stop and joins those that end within `limit` (their waits end at
    // once; a snapshot under way ends within about a second). A thread still busy after that
    // is detached, and its menu-bar item no longer reaches the shell. Returns how many threads
    // were joined.
    std::size_t stop(std::chrono::milliseconds limit);

private:
    struct Running {
        std::thread thread;
        std::future<void> done;
    };
    void start(std::function<void(const monitor::StopSignal&)> body);

    AppState& state_;
    std::shared_ptr<monitor::StopSignal> stop_ = std::make_shared<monitor::StopSignal>();
    std::shared_ptr<ShellLink> link_;
    std::vector<Running> running_;
    bool watcher_started_ = false;
    bool loop_started_ = false;
    bool recorder_started_ = false;
};

// The translate_with of the native text table, as the monitor takes its texts.
[[nodiscard]] monitor::Texts native_monitor_texts();

}  // namespace brisklane::app
