#pragma once  // src/app/app_menu.h: the application menu and its own Quit item

#include "app/desktop_context.h"

#include <vector>

namespace brisklane::app {

inline constexpr std::string_view app_quit_item_id = "app-quit";

// The application menu: one "Brisklane" submenu whose last item is "app-quit", "Quit Brisklane"
// with Cmd/Ctrl+Q. Never relabelled.
[[nodiscard]] std::vector<shell::Menu> build_app_menu();

// "app-quit": hides to the menu bar in background mode, otherwise exits with 0. Other items
// belong to the system and are not handled here.
void on_app_menu_event(DesktopContext& desktop, std::string_view item_id);

}  // namespace brisklane::app
