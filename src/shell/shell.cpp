#include "shell/shell.h"

#include <condition_variable>
#include <mutex>

namespace brisklane::shell {

void Shell::run_on_main(const std::function<void()>& fn)
{
    if (is_main_thread()) {
        fn();
        return;
    }
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    post_to_main([&] {
        fn();
        const std::lock_guard lock(mutex);
        done = true;
        done_changed.notify_one();
    });
    std::unique_lock lock(mutex);
    done_changed.wait(lock, [&] { return done; });
}

void Shell::restart()
{
    restart_requested_ = true;
    post_to_main([this] { exit(0); });
}

}  // namespace brisklane::shell
