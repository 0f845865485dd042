// The Protected Folders list, a file users may edit by hand.
#include "safety/protected_paths.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto config = safety::parse_protected_paths(fuzz::as_text(data, size));
    if (!config)
        return 0;
    const auto again = safety::parse_protected_paths(safety::protected_paths_text(config->paths));
    fuzz::require(again.has_value(), "a saved list reads");
    fuzz::require(again->paths == config->paths, "a list survives saving and reading");
    return 0;
}
