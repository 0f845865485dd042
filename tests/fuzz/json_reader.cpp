// The strict JSON reader every file of ours goes through: whatever it accepts must come back
// the same after writing it out and reading it again.
#include "core/json.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    const auto value = core::parse_json_strict(text);
    if (!value) {
        fuzz::require(!value.error().empty(), "a refusal says why");
        return 0;
    }
    const auto again = core::parse_json_strict(core::dump_compact(*value));
    fuzz::require(again.has_value(), "what the reader accepts, written out, reads again");
    fuzz::require(*again == *value, "a value read, written and read again is unchanged");
    return 0;
}
