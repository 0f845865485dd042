// The system junk scan's whole reply as the application answers `scan_system_junk`: every row of
// every category in its JSON form, nothing cut short as the command line's listing is. Two builds
// compared on one home must print the same bytes. Usage: junk_scan_main [--language-packs]
// [--threads N] (HOME is the home scanned; N caps the global pool, to see what the scan's CPU time
// owes to running in parallel). Exits 1 with the scan's message when it fails.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include <tbb/global_control.h>

#include "junk/junk_clean.h"

int main(int argc, char** argv)
{
    bool language_packs = false;
    std::optional<tbb::global_control> threads;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--language-packs")
            language_packs = true;
        else if (arg == "--threads" && i + 1 < argc)
            threads.emplace(tbb::global_control::max_allowed_parallelism, std::atoi(argv[++i]));
    }
    const auto reply = brisklane::junk::scan_system_junk(language_packs, std::nullopt);
    if (!reply) {
        std::cerr << reply.error() << '\n';
        return 1;
    }
    std::cout << reply->dump(1) << '\n';
    return 0;
}
