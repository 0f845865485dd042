// A cleanup session's manifest, read back after a crash or for the history: a manifest that
// reads must write out to a text that reads to the same session.
#include "safety/cleanup_session.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto session = safety::read_session_manifest(fuzz::as_text(data, size));
    if (!session)
        return 0;
    const auto text = safety::manifest_text(*session);
    fuzz::require(text.has_value(), "a manifest that reads can be written");
    const auto again = safety::read_session_manifest(*text);
    fuzz::require(again.has_value(), "a written manifest reads");
    fuzz::require(safety::manifest_text(*again) == text, "a manifest survives writing and reading");
    return 0;
}
