// The system junk scan's whole reply as the application answers `scan_system_junk`: every row of
// every category in its JSON form, nothing cut short as the command line's listing is. Two builds
// compared on one home must print the same bytes. Usage: junk_scan_main [--language-packs]
// (HOME is the home scanned). Exits 1 with the scan's message when it fails.
#include <cstdio>
#include <iostream>
#include <string_view>

#include "junk/junk_clean.h"

int main(int argc, char** argv)
{
    const bool language_packs = argc > 1 && std::string_view(argv[1]) == "--language-packs";
    const auto reply = brisklane::junk::scan_system_junk(language_packs, std::nullopt);
    if (!reply) {
        std::cerr << reply.error() << '\n';
        return 1;
    }
    std::cout << reply->dump(1) << '\n';
    return 0;
}
