// The kernel's own files under /proc that the monitor reads; the first byte picks the file.
#include "platform/procfs.h"
#include "fuzz_support.h"

#include <cmath>

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The count must match the switch below: nine readers give 0 to 8, with 8 falling to default.
    // An empty input picks reader 0 with empty text.
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 9);
    switch (which) {
    case 0: (void)platform::parse_kernel_stat(text); break;
    case 1: (void)platform::parse_meminfo(text); break;
    // Only NaN is refused here; an infinite load would pass.
    case 2:
        for (const double load : platform::parse_loadavg(text))
            fuzz::require(!std::isnan(load), "a load average is a number");
        break;
    case 3: (void)platform::parse_uptime(text); break;
    case 4: (void)platform::parse_pid_stat(text); break;
    case 5: (void)platform::parse_pid_io(text); break;
    case 6: (void)platform::parse_net_dev(text); break;
    case 7: (void)platform::parse_diskstats(text); break;
    // The model name is compared by length only, so the check holds for an empty name as well.
    default: fuzz::require(platform::parse_cpu_model(text).size() <= text.size(), "a model name comes from the text"); break;
    }
    return 0;
}
