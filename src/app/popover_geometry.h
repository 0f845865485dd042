#pragma once  // src/app/popover_geometry.h: where the health popover opens and how it widens

#include "shell/shell.h"

#include <optional>

namespace brisklane::app {

inline constexpr int popover_width_logical = 380;
inline constexpr int popover_expanded_width_logical = 760;
inline constexpr int popover_height_logical = 740;

struct PopoverPosition {
    int x = 0;  // physical pixels, top-left corner
    int y = 0;
    bool operator==(const PopoverPosition&) const = default;
};

enum class PanelSide { Left, Right };

// Where the popover opens under the clicked item: 12 points from the right edge of its monitor
// when the monitor is known, otherwise centred under the item; its top touches the item's bottom.
// Logical parts of `item` are multiplied by `scale`; halves round away from zero.
[[nodiscard]] PopoverPosition place_popover(
    const shell::ItemRect& item, double scale, const std::optional<shell::Monitor>& monitor);

// Whether a detail panel as wide as the popover fits to the left of a popover opened at `x`,
// with 8 points to spare from the monitor's left edge. An unknown monitor counts as no room.
[[nodiscard]] bool panel_fits_left(int x, double scale, const std::optional<shell::Monitor>& monitor);

// The popover's frame while widened (or back to normal) for the detail panel.
struct ExpandedFrame {
    int width_logical = popover_width_logical;
    int height_logical = popover_height_logical;
    PopoverPosition position;
    PanelSide side = PanelSide::Right;
    bool operator==(const ExpandedFrame&) const = default;
};

// Widening keeps the popover's own half in place: with room on the left the window grows
// leftwards by one popover width, otherwise rightwards. Narrowing returns to `opened_at`.
[[nodiscard]] ExpandedFrame expand_popover(
    PopoverPosition opened_at, bool expanded, double scale, const std::optional<shell::Monitor>& monitor);

}  // namespace brisklane::app
