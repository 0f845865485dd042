// The memory of one start_scan reply as the application produces it: the real command registry
// behind the real dispatcher, the reply handed to a callback that writes it out piece by piece,
// as a transport would. Usage: scan_reply_main [--detailed] [--threads N] [--out FILE] ROOT
// Prints "idle_kib=… peak_kib=… added_kib=… reply_bytes=…": the resident size once the
// dispatcher stands and before the request, the peak from the request to the written reply,
// their difference, and the reply's length. The reply goes to FILE (default /dev/null).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include <tbb/global_control.h>

#include "app/app_state.h"
#include "app/command_registry.h"
#include "app/dispatcher.h"
#include "core/blocking_pool.h"
#include "core/json.h"

namespace {

using namespace brisklane;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when absent.
long status_kib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// Makes the peak start again from the current resident size.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv)
{
    bool detailed = false;
    int threads = 0;
    std::string out_path = "/dev/null";
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--detailed")
            detailed = true;
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--out" && i + 1 < argc)
            out_path = argv[++i];
        else
            root = arg;
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: scan_reply_main [--detailed] [--threads N] [--out FILE] ROOT\n");
        return 2;
    }
    std::optional<tbb::global_control> limit;
    if (threads > 0)
        limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));

    app::AppState state;
    core::BlockingPool pool;
    const app::Dispatcher dispatcher(state, nullptr, pool, app::make_command_registry());
    const std::string args = core::Json{{"path", root}, {"detailed", detailed}}.dump();

    const long idle_kib = status_kib("VmRSS");
    reset_peak();
    std::promise<std::pair<bool, std::size_t>> answered;
    auto done = answered.get_future();
    const bool handled = dispatcher.dispatch_command(app::make_invocation("start_scan", args, "main",
        [&](bool ok, shell::ReplyText text) {
            const std::size_t size = text.size_bytes();
            std::FILE* out = std::fopen(out_path.c_str(), "wb");
            if (out != nullptr) {
                (void)text.write_to([out](std::string_view piece) {
                    return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
                });
                std::fclose(out);
            }
            if (!ok)
                std::fprintf(stderr, "%s\n", std::string(std::move(text)).c_str());
            answered.set_value({ok, size});
        }));
    if (!handled) {
        std::fprintf(stderr, "start_scan is not a command\n");
        return 1;
    }
    const auto [ok, reply_bytes] = done.get();
    const long peak_kib = status_kib("VmHWM");
    std::printf("idle_kib=%ld peak_kib=%ld added_kib=%ld reply_bytes=%zu\n", idle_kib, peak_kib, peak_kib - idle_kib,
        reply_bytes);
    return ok ? 0 : 1;
}
