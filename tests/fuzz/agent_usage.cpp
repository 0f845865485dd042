// A coding assistant's usage file ("claude.json") is written by another program in the user's
// home; the monitor reads its rate-limit windows.
#include "fuzz_support.h"
#include "monitor/agent_usage.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto windows = monitor::parse_claude_usage(fuzz::as_text(data, size));
    if (windows)
        fuzz::require(windows->size() <= size, "every window comes from the text");
    return 0;
}
