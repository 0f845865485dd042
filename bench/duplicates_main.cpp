// Finds the duplicate groups under one folder through the library path `jvq duplicates` runs
// (crawl, size buckets, alias removal, the staged pipeline in exact mode) and prints every group,
// not only the 50 the command shows, so dups_vs_peers.sh can compare them with the peers'.
// Usage: duplicates_main ROOT      Output: one line per group, its paths separated by tabs.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>

#include "duplicates/duplicates.h"
#include "platform/heap_growth.h"
#include "storage/scan_pool.h"

int main(int argc, char** argv)
{
    using namespace brisklane::duplicates;
    brisklane::platform::grow_heaps_in_large_steps();  // as jvq does
    const auto parallelism = brisklane::storage::limit_data_parallelism(brisklane::storage::ScanPoolShare::ScanOnly);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    auto found = find_content_duplicates(ContentScanRequest{
        .roots = {argv[1]},
        .skip_dev_dirs = true,
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .progress = {},
        .log = &std::cerr,
    });
    if (!found) {
        std::fprintf(stderr, "%s\n", found.error().c_str());
        return 1;
    }
    for (const DuplicateGroup& group : found->groups) {
        std::cout << group.original.path;
        for (const DuplicateFile& copy : group.duplicates)
            std::cout << '\t' << copy.path;
        std::cout << '\n';
    }
    return 0;
}
