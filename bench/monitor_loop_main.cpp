// Runs the monitor loop as the desktop application does with statistics in the menu bar and an
// alert threshold set, on this machine's real readings, so its processor time and memory can be
// measured from outside. The menu-bar item only counts its titles; notifications are off.
//
//   monitor_loop_main [--cycle-ms N] [--seconds N] [--threshold N] [--view-ms N]
// --cycle-ms: the wait between two cycles (the application waits 5000 ms); --seconds: how long
// to run (0: until SIGTERM or SIGINT); --threshold: the processor and memory alert threshold
// (default 90; 0 shows statistics only); --view-ms: also take the monitor view's snapshot every
// N ms through the loop's sampler, as `get_system_snapshot` does for an open view (default 0:
// none). Prints the number of cycles and view snapshots when it ends.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "monitor/monitor_loop.h"
#include "monitor/sampler.h"

namespace {

using namespace brisklane;

class CountingStats final : public monitor::StatsItem {
public:
    std::expected<void, std::string> set_title(std::optional<std::string> title) override
    {
        titles += title ? 1 : 0;
        return {};
    }
    std::expected<void, std::string> set_visible(bool) override { return {}; }
    long titles = 0;
};

monitor::StopSignal& stop_signal()
{
    static monitor::StopSignal signal;  // the one a signal handler may reach
    return signal;
}

long argument(int argc, char** argv, std::string_view name, long fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const long cycle_ms = argument(argc, argv, "--cycle-ms", 1000);
    const long seconds = argument(argc, argv, "--seconds", 0);
    const auto threshold = static_cast<std::uint8_t>(argument(argc, argv, "--threshold", 90));
    const long view_ms = argument(argc, argv, "--view-ms", 0);

    // The stop comes from a plain thread waiting for the signals, so no lock is taken inside a
    // signal handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int got = 0;
        sigwait(&signals, &got);
        stop_signal().request_stop();
    }).detach();
    if (seconds > 0)
        std::thread([seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            stop_signal().request_stop();
        }).detach();

    auto settings = std::make_shared<monitor::MonitorSettings>();
    monitor::apply_monitor_settings(*settings, threshold, threshold, true,
        std::vector<std::string>{"cpu", "memory", "network", "disk"});
    auto stats = std::make_shared<CountingStats>();
    monitor::MonitorLoopOptions options;
    options.settings = settings;
    options.stats = stats;
    auto sampler = std::make_shared<monitor::SharedSampler>();
    options.take_snapshot = monitor::make_loop_sampler(sampler, std::chrono::milliseconds(cycle_ms) + std::chrono::seconds(10));
    options.volume_space = [] { return core::volume_free_space("/"); };
    options.read_sensors = [] { return monitor::read_system_sensors(); };
    options.texts = [](std::string_view key, const monitor::TextPairs&) { return std::string(key); };
    options.outlet.texts = options.texts;
    options.sleep = [](std::chrono::milliseconds step) { return stop_signal().sleep_for(step); };
    options.stats_cycle = std::chrono::milliseconds(cycle_ms);
    // The view asks on a fixed period, whatever a snapshot takes, as the page's timer does.
    long views = 0;
    std::thread view;
    if (view_ms > 0)
        view = std::thread([&sampler, &views, view_ms] {
            auto next = std::chrono::steady_clock::now();
            do {
                (void)sampler->take(monitor::ProcessDisk::Read, monitor::view_sample_max_age);
                ++views;
                next += std::chrono::milliseconds(view_ms);
            } while (stop_signal().sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max(next - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()))));
        });
    monitor::MonitorLoop loop(std::move(options));
    loop.run();
    if (view.joinable())
        view.join();
    std::cout << "cycles with a title: " << stats->titles << ", view snapshots: " << views << '\n';
    return 0;
}
