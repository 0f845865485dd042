// Times one disk tree scan the way the disk map runs it, for the side-by-side comparison in
// scan_vs_peers.sh. Usage: scan_tree_main [--detailed] [--threads N] [--totals] [--binary] [--cancel-after-ms N] ROOT
//   --totals           print "size allocation_size" of the root instead of the JSON
//   --binary           write the reply's binary form, which our page takes, instead of the JSON
//   --cancel-after-ms  cancel the scan after N ms and print how long it took to stop
// Otherwise the reply is made as start_scan makes it (the walk, then the JSON text's length) and
// its JSON text written to standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <tbb/global_control.h>

#include "storage/scan_binary.h"
#include "storage/scan_json.h"
#include "storage/scan_registry.h"
#include "storage/scanner.h"
#include "storage/tree_scan.h"

namespace {

using namespace brisklane::storage;
using Clock = std::chrono::steady_clock;

int cancel_run(const StartScanRequest& request, long after_ms)
{
    std::expected<ScanReply, std::string> reply;
    Clock::time_point finished;
    std::thread scan([&] {
        reply = start_scan(request);
        finished = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    const auto cancelled_at = Clock::now();
    const bool found = cancel_scan(*request.scan_id);
    scan.join();
    const auto stop_ms = std::chrono::duration<double, std::milli>(finished - cancelled_at).count();
    std::printf("cancel_found=%d reply=%s stop_ms=%.1f\n", found ? 1 : 0,
        reply ? "tree" : reply.error().c_str(), stop_ms < 0 ? 0.0 : stop_ms);
    return reply ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    StartScanRequest request;
    int threads = 0;
    bool totals = false;
    bool binary = false;
    long cancel_after_ms = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--detailed")
            request.detailed = true;
        else if (arg == "--totals")
            totals = true;
        else if (arg == "--binary")
            binary = true;
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--cancel-after-ms" && i + 1 < argc)
            cancel_after_ms = std::atol(argv[++i]);
        else
            request.path = arg;
    }
    if (request.path.empty()) {
        std::fprintf(stderr, "usage: scan_tree_main [--detailed] [--threads N] [--totals] [--binary] [--cancel-after-ms N] ROOT\n");
        return 2;
    }
    std::optional<tbb::global_control> limit;
    if (threads > 0)
        limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));

    if (cancel_after_ms >= 0) {
        request.scan_id = "bench-cancel";
        return cancel_run(request, cancel_after_ms);
    }
    if (totals) {
        auto tree = run_scan(tree_scan_options(request, {}));
        if (!tree) {
            std::fprintf(stderr, "%s\n", tree.error().c_str());
            return 1;
        }
        std::printf("%llu %llu\n", static_cast<unsigned long long>(tree->root().size),
            static_cast<unsigned long long>(tree->root().allocation_size));
        return 0;
    }
    auto reply = start_scan(request);
    if (!reply) {
        std::fprintf(stderr, "%s\n", reply.error().c_str());
        return 1;
    }
    const auto write_out = [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); };
    if (!binary) {
        write_scan_json(*reply->tree, write_out);
        return 0;
    }
    const auto layout = measure_scan_binary(*reply->tree);
    if (!layout) {
        std::fprintf(stderr, "%s\n", layout.error().c_str());
        return 1;
    }
    write_scan_binary(*reply->tree, *layout, write_out);
    return 0;
}
