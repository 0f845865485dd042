#include "app/app_menu.h"

#include "app/window_events.h"

namespace brisklane::app {

namespace {

constexpr std::string_view product_name = "Brisklane";

shell::MenuItem make_quit_menu_item(std::string text)
{
    return {std::string(app_quit_item_id), std::move(text), "CmdOrCtrl+Q", true};
}

}  // namespace

std::vector<shell::Menu> build_app_menu()
{
    // The default menu on this platform is an application submenu whose only standard item is
    // the system Quit; it is the item replaced by our own.
    shell::Menu application{std::string(product_name), {}};
    application.items.push_back(make_quit_menu_item("Quit " + std::string(product_name)));
    return {application};
}

void on_app_menu_event(DesktopContext& desktop, std::string_view item_id)
{
    if (item_id != app_quit_item_id)
        return;
    if (desktop.background.mode) {
        hide_to_menu_bar(desktop.shell);
        return;
    }
    desktop.shell.exit(0);
}

}  // namespace brisklane::app
