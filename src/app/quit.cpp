/*
 * Stops running work against one shared deadline, and can end the process without unwinding.
 */
#include "app/quit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/monitor_services.h"
#include "core/blocking_pool.h"
#include "shell/shell.h"
#include "storage/scan_registry.h"

namespace brisklane::app {

bool stop_running_work(const RunningWork& work, std::chrono::steady_clock::time_point deadline)
{
    work.shell.close_dialogs();
    storage::cancel_all_scans();
    // A passed deadline would give a negative wait, so it becomes zero. Time spent here shortens
    // the pool's wait below.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    (void)work.monitor.stop(std::max(left, std::chrono::milliseconds(0)));
    return work.pool.stop_until(deadline);
}

void end_process_now(int code)
{
    // std::_Exit need not flush buffers, so output still held would be lost.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace brisklane::app
