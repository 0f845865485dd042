#pragma once  // src/app/tray.h: the menu-bar items, their menu, and the health popover they open

#include "app/desktop_context.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::app {

inline constexpr std::string_view stats_tray_id = "stats";
inline constexpr std::string_view main_tray_id = "main";
inline constexpr std::string_view navigate_event = "menubar://navigate";
inline constexpr std::string_view run_smart_care_event = "menubar://run-smart-care";

// The three items of the menu-bar menu, "open", "smart_care", "quit", with their texts in the
// UI language. Enabled, no shortcut.
[[nodiscard]] std::vector<shell::MenuItem> tray_menu_items(const Translate& translate);

// The popover window: health.html, 380 x 740, fixed size, no decorations, on top, hidden.
[[nodiscard]] shell::WindowSpec popover_window_spec();

// A released left click toggles the popover; every other click is ignored.
void on_tray_icon_click(DesktopContext& desktop, const shell::TrayClick& click);

// Hides an open popover; otherwise (unless it hid itself on focus loss less than 250 ms ago)
// creates it when needed and opens it under the item, 380 x 740, shown and focused.
void create_health_popover(DesktopContext& desktop, const shell::ItemRect& item);

// Focus loss hides the popover and records when.
void on_popover_window_event(DesktopContext& desktop, const shell::WindowEvent& event);

// "open" reveals the main window, "smart_care" also asks its page to start Smart Care, "quit"
// exits with 0 whatever background mode is.
void on_tray_menu_event(DesktopContext& desktop, std::string_view item_id);

// open_main_view: one of junk, insights, monitor, smartcare, snapshots; reveals the main
// window, sends "menubar://navigate" and hides the popover. Any other value fails with
// "Unknown view: {}" and changes nothing.
[[nodiscard]] std::expected<void, std::string> open_main_view(DesktopContext& desktop, std::string_view view);

// popover_expand: widens (or narrows) the popover; the side for the detail panel, "left" or
// "right". "right" and no change before the popover was ever opened.
[[nodiscard]] std::string_view popover_expand(DesktopContext& desktop, bool expanded);

// show_main_window.
void show_main_window(DesktopContext& desktop);

}  // namespace brisklane::app
