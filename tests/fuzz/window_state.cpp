// The window sizes and places kept across launches.
#include "shell/window_state.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto states = shell::parse_window_states(fuzz::as_text(data, size));
    // Refused text is a valid outcome; the rules below bind only states the parser keeps.
    if (!states)
        return 0;
    for (const auto& [label, geometry] : *states) {
        fuzz::require(geometry.width > 0 && geometry.height > 0, "kept windows have a size");
        const shell::Monitor monitor{0, 0, 1920, 1080};
        // A kept window may be as small as 1 by 1, so the clamp has to enlarge it to 400 by 300.
        const auto placed = shell::clamp_window_geometry(geometry, {&monitor, 1}, 400, 300);
        fuzz::require(placed.width >= 400 && placed.height >= 300, "a placed window has the minimum size");
    }
    const auto again = shell::parse_window_states(shell::window_states_json(*states));
    // Compares the parsed states, not their text, so formatting may differ.
    fuzz::require(again.has_value() && *again == *states, "states survive saving and reading");
    return 0;
}
