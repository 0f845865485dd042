// The desktop application's entry: the usage capture, the headless scheduled start, or the shell,
// each after the program's own files have come from their earlier places.

#include "app/capture_usage.h"
#include "app/scheduled_start.h"
#include "app/shell_setup.h"
#include "core/app_paths.h"
#include "maintenance/earlier_places_move.h"
#include "storage/scan_pool.h"

#include <csignal>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace brisklane;

// Forces the loopback browser backend even where a display exists (end-to-end tests).
constexpr std::string_view browser_argument = "--browser";
// Adds the test-only endpoints to the browser backend; implies --browser.
constexpr std::string_view browser_test_argument = "--browser-test-endpoints";

bool has_argument(const std::vector<std::string>& arguments, std::string_view wanted)
{
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == wanted)
            return true;
    return false;
}

int capture_mode()
{
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto line = app::capture_agent_usage(input, core::home_dir());
    if (!line) {
        std::cerr << "Could not capture Claude usage: " << line.error() << '\n';
        return 1;
    }
    if (*line)
        std::cout << **line << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that went away must give a write error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto parallelism = storage::limit_data_parallelism(storage::ScanPoolShare::WithOtherWork);
    maintenance::move_from_earlier_places(maintenance::agent_environment_for(core::current_executable_path()));
    const std::vector<std::string> arguments(argv, argv + argc);

    if (arguments.size() > 1 && arguments[1] == app::capture_usage_argument)
        return capture_mode();
    if (has_argument(arguments, app::scheduled_cleanup_argument)) {
        std::cout << app::scheduled_start_text(core::app_data_dir(), app::scheduled_run_services()) << '\n';
        return 0;
    }

    app::ShellStartOptions options;
    options.browser_test_endpoints = has_argument(arguments, browser_test_argument);
    if (options.browser_test_endpoints || has_argument(arguments, browser_argument))
        options.backend = app::ShellBackend::Browser;
    return app::run_shell(arguments, options);
}
