/*
 * Tables of worked positions for the tray popover: where it opens, and how its frame changes when
 * a side panel is shown or hidden. Each row is one named case run by a parameterised test, which
 * calls a pure calculation and compares the whole result. Positions are physical pixels, while the
 * widths and heights of an expanded frame stay in unscaled points.
 */
#include "app/popover_geometry.h"

#include <gtest/gtest.h>

namespace brisklane::app {
namespace {

using shell::ItemRect;
using shell::Monitor;

// One opening position to compute; name becomes part of the test's name, so it must be unique
// within its table and hold only letters, digits and underscores.
struct PlaceCase {
    const char* name;
    ItemRect item;
    double scale;
    std::optional<Monitor> monitor;
    PopoverPosition expected;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
class PlacePopover : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePopover, OpensUnderTheItem)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(place_popover(c.item, c.scale, c.monitor), c.expected);
}

// Fields are left, top, width and height. The second screen starts at 1920, so its right edge is
// 1920 + 1280 = 3200, and its top lies above the first screen's.
constexpr Monitor full_hd{0, 0, 1920, 1080};
constexpr Monitor retina{0, 0, 3840, 2160};
constexpr Monitor second_screen{1920, -200, 1280, 800};

// With a monitor, x depends on its right edge and not on the item: 3840 - 760 - 24 = 3056 at scale
// two, 3200 - 380 - 12 = 2808 on the second screen. Without one, the popover is centred under the
// item: 1500 + 12 - 380 = 1132.
INSTANTIATE_TEST_SUITE_P(Geometry, PlacePopover, testing::Values(
    // 1920 - 380 - 12; the top at the item's bottom edge.
    PlaceCase{"right_edge_of_monitor", {1500, 0, 24, 24}, 1.0, full_hd, {1528, 24}},
    PlaceCase{"scale_two_physical_item", {3000, 0, 48, 48}, 2.0, retina, {3056, 48}},
    PlaceCase{"monitor_not_at_origin", {2500, -200, 24, 22}, 1.0, second_screen, {2808, -178}},
    // A logical rectangle is scaled first: (750, 0, 12, 12) is (1500, 0, 24, 24) physical.
    PlaceCase{"logical_item_centred_without_monitor", {750, 0, 12, 12, true, true}, 2.0, std::nullopt, {1132, 24}},
    PlaceCase{"logical_position_physical_size", {750, 5, 24, 24, true, false}, 2.0, std::nullopt, {1132, 34}},
    // 0.5 - 190 gives -189.5; 380.5 - 380 and 20.5 give halves above zero: all move away from zero.
    PlaceCase{"negative_half_rounds_down", {0, 0, 1, 0}, 1.0, std::nullopt, {-190, 0}},
    PlaceCase{"positive_half_rounds_up", {190.25, 10.25, 0, 0, true, true}, 2.0, std::nullopt, {1, 21}}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// One change of width, starting from where the popover opened.
struct ExpandCase {
    const char* name;
    PopoverPosition opened_at;
    bool expanded;
    double scale;
    std::optional<Monitor> monitor;
    ExpandedFrame expected;
};
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }
class ExpandPopover : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandPopover, GrowsTowardsThePanel)
{
    const ExpandCase& c = GetParam();
    EXPECT_EQ(expand_popover(c.opened_at, c.expanded, c.scale, c.monitor), c.expected);
}

// The panel goes left when the room between the monitor's left edge and the popover is at least
// 388 points times the scale; the window then moves left by 380 points times the scale. At scale
// 1.25 that is 485 pixels of room and a move of 475, so 1000 becomes 525. Otherwise the window
// keeps its position and grows to the right.
INSTANTIATE_TEST_SUITE_P(Geometry, ExpandPopover, testing::Values(
    // Room on the left is exactly W + 8 points: it fits.
    ExpandCase{"left_at_boundary", {388, 24}, true, 1.0, full_hd, {760, 740, {8, 24}, PanelSide::Left}},
    ExpandCase{"right_one_pixel_short", {387, 24}, true, 1.0, full_hd, {760, 740, {387, 24}, PanelSide::Right}},
    ExpandCase{"left_at_boundary_scale_two", {776, 48}, true, 2.0, retina, {760, 740, {16, 48}, PanelSide::Left}},
    ExpandCase{"right_short_scale_two", {775, 48}, true, 2.0, retina, {760, 740, {775, 48}, PanelSide::Right}},
    ExpandCase{"boundary_from_monitor_left_edge", {2308, 0}, true, 1.0, second_screen,
               {760, 740, {1928, 0}, PanelSide::Left}},
    ExpandCase{"unknown_monitor_means_no_room", {1528, 24}, true, 1.0, std::nullopt,
               {760, 740, {1528, 24}, PanelSide::Right}},
    ExpandCase{"fractional_scale_rounds_move", {1000, 0}, true, 1.25, full_hd, {760, 740, {525, 0}, PanelSide::Left}},
    // Narrowing returns to where it opened and still names the side the panel would take.
    ExpandCase{"collapse_reports_left", {1528, 24}, false, 1.0, full_hd, {380, 740, {1528, 24}, PanelSide::Left}},
    ExpandCase{"collapse_reports_right", {100, 24}, false, 1.0, full_hd, {380, 740, {100, 24}, PanelSide::Right}}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::app
