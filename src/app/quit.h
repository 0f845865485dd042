#pragma once  // src/app/quit.h: ending the application on time once its event loop is over

#include <chrono>

namespace brisklane::core {
class BlockingPool;
}
namespace brisklane::shell {
class Shell;
}

namespace brisklane::app {

class MonitorServices;

// How long quitting waits for running work before the process ends without it.
inline constexpr std::chrono::milliseconds quit_grace{1500};

// What runs besides the event loop and must end before the process does.
struct RunningWork {
    shell::Shell& shell;
    core::BlockingPool& pool;
    MonitorServices& monitor;
};

// Ends what is running once the event loop is over, without waiting past `deadline`: every
// dialog and menu still open is answered as cancelled (a task waiting for the user goes on),
// every running scan gets its cancel flag, the monitor's threads their stop; then it waits for
// the monitor's threads and the task bodies to return. True when every task body has (a
// monitor thread still busy is let go: it holds what it uses itself); false leaves some
// running (a body that waits for a tool or copies a large file), and the process must then end
// without them: end_process_now. Call on the main thread.
[[nodiscard]] bool stop_running_work(const RunningWork& work, std::chrono::steady_clock::time_point deadline);

// Ends the process with `code` at once, after flushing the standard streams: no destructor
// runs, so work still running keeps whatever it uses until the process is gone. Everything
// that writes the user's files writes crash-safely (journal first, then rename), so ending
// mid-way loses nothing.
[[noreturn]] void end_process_now(int code);

}  // namespace brisklane::app
