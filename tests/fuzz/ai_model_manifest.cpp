// Ollama's manifests are JSON that any pulled model's registry wrote; the AI Models scan reads
// their config and layer digests to find the blobs a model owns.
#include "fuzz_support.h"
#include "junk/ai_models.h"

#include <algorithm>

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto digests = junk::ollama_manifest_digests(fuzz::as_text(data, size));
    fuzz::require(std::ranges::is_sorted(digests), "digests come sorted");
    fuzz::require(std::ranges::adjacent_find(digests) == digests.end(), "digests come without repeats");
    return 0;
}
