// A cleanup session's manifest, read back after a crash or for the history: a manifest that
// reads must write out to a text that reads to the same session, paths and names byte for byte.
#include "safety/cleanup_session.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto session = safety::read_session_manifest(fuzz::as_text(data, size));
    if (!session)
        return 0;
    const std::string text = safety::manifest_text(*session);
    const auto again = safety::read_session_manifest(text);
    fuzz::require(again.has_value(), "a written manifest reads");
    fuzz::require(safety::manifest_text(*again) == text, "a manifest survives writing and reading");
    for (std::size_t i = 0; i < session->deleted_files.size(); ++i)
        fuzz::require(again->deleted_files[i].original_path == session->deleted_files[i].original_path,
                      "a path reads back as the bytes it named");
    return 0;
}
