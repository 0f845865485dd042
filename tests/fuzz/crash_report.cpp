// A crash record read back at the next start; the crash may have left it damaged.
#include "app/crash_handler.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto report = app::parse_crash_report(fuzz::as_text(data, size));
    if (report)
        (void)app::render_crash_report(*report);
    return 0;
}
