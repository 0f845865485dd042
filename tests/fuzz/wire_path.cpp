// The reader of paths in their wire form, which every path a page, a manifest or the journal
// sends back goes through: what it accepts must be exactly what the writer makes of the bytes it
// gives, and the writer's form of any bytes must read back to them.
#include "core/text.h"
#include "core/wire_path.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    const auto bytes = core::path_from_wire(text);
    if (bytes) {
        fuzz::require(core::wire_path(*bytes) == text, "an accepted text is the one form of its bytes");
    } else {
        fuzz::require(!bytes.error().empty(), "a refusal says why");
    }

    // The same input taken as the bytes of a name.
    const std::string wire = core::wire_path(text);
    fuzz::require(core::is_valid_utf8(wire), "the wire form is always valid text");
    const auto back = core::path_from_wire(wire);
    fuzz::require(back.has_value() && *back == text, "the wire form reads back to the same bytes");
    fuzz::require(core::is_valid_utf8(core::wire_display_text(wire)), "the display text is valid text");
    return 0;
}
