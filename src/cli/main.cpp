// The entry of `jvq`: wires the arguments and the two standard streams to one run of the tool.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/cli_run.h"
#include "cli/schedule_command.h"
#include "core/blocking_pool.h"
#include "core/process_signals.h"
#include "maintenance/earlier_places_move.h"
#include "platform/heap_growth.h"
#include "storage/scan_pool.h"

int main(int argc, char** argv)
{
    using namespace brisklane;
    // A reader that closes the pipe early (`jvq … | head`) must not kill the process between
    // moving items and finishing their session; the failed writes are noticed below instead.
    core::ignore_sigpipe();
    platform::grow_heaps_in_large_steps();
    const auto parallelism = storage::limit_data_parallelism(storage::ScanPoolShare::ScanOnly);
    maintenance::move_from_earlier_places(cli::cli_agent_environment());

    std::unique_ptr<core::BlockingPool> pool;
    try {
        pool = std::make_unique<core::BlockingPool>();
    } catch (const std::exception&) {
        std::fputs("Failed building the Runtime\n", stderr);
        return 1;
    }

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto context = cli::default_context(std::cout, std::cerr, *pool);
    int status = cli::cli_run(context, arguments);
    std::cout.flush();
    if (!std::cout)
        status = 1;  // part of the results never reached the reader
    return status;
}
