/*
 * Computes the popover's position in physical pixels but its size in logical units, so logical
 * widths are multiplied by the scale before they meet a monitor coordinate.
 */
#include "app/popover_geometry.h"

#include <cmath>

namespace brisklane::app {

namespace {

int round_half_away(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

PopoverPosition place_popover(const shell::ItemRect& item, double scale, const std::optional<shell::Monitor>& monitor)
{
    // Position and size carry separate unit flags, so each gets its own factor and an item with
    // mixed units still lands correctly.
    const double position_factor = item.position_is_logical ? scale : 1.0;
    const double size_factor = item.size_is_logical ? scale : 1.0;
    const double ix = item.x * position_factor;
    const double iy = item.y * position_factor;
    const double iw = item.width * size_factor;
    const double ih = item.height * size_factor;
    const double popover_width = popover_width_logical * scale;

    // At scale 2 on a monitor at x = 0 and 2880 wide: 2880 - 760 - 24 = 2096.
    const double x = monitor ? monitor->x + monitor->width - popover_width - 12 * scale
                             : ix + iw / 2 - popover_width / 2;
    return {round_half_away(x), round_half_away(iy + ih)};
}

bool panel_fits_left(int x, double scale, const std::optional<shell::Monitor>& monitor)
{
    if (!monitor)
        return false;
    const double popover_width = popover_width_logical * scale;
    return static_cast<double>(x) - monitor->x >= popover_width + 8 * scale;
}

ExpandedFrame expand_popover(
    PopoverPosition opened_at, bool expanded, double scale, const std::optional<shell::Monitor>& monitor)
{
    // Tested from the opened position even when narrow, so both states report the same side. At
    // scale 2, 2096 >= 776 fits, and widening moves x to 1336.
    const bool fits_left = panel_fits_left(opened_at.x, scale, monitor);
    const PanelSide side = fits_left ? PanelSide::Left : PanelSide::Right;
    if (!expanded)
        return {popover_width_logical, popover_height_logical, opened_at, side};

    PopoverPosition position = opened_at;
    if (fits_left)
        position.x = round_half_away(opened_at.x - popover_width_logical * scale);
    return {popover_expanded_width_logical, popover_height_logical, position, side};
}

}  // namespace brisklane::app
