/*
 * Drives the health popover and the menu of the menu-bar items. A left click toggles the popover:
 * it is created hidden on first use, then sized, placed, shown and focused, and losing focus hides
 * it again. Two pieces of shared state link these calls: the time of the last hiding, which stops
 * the closing click from reopening it, and the position it was opened at, from which
 * popover_expand works. Each has its own mutex, and no shell call is made while one is held. Menu
 * choices and page requests go to the main window as events.
 */
#include "app/tray.h"

#include "app/window_events.h"

#include <nlohmann/json.hpp>

#include <array>
#include <iostream>

namespace brisklane::app {

namespace {

using shell::popover_window_label;

// Clicking the menu-bar item while the popover is open first takes its focus, which hides it; the
// release then arrives with the popover already hidden and would open it again. Hidden at 1000 ms,
// a click at 1180 ms is ignored, and one at 1250 ms opens it, since 250 is not below 250.
constexpr auto reopen_guard = std::chrono::milliseconds(250);
constexpr std::array<std::string_view, 5> main_views = {"junk", "insights", "monitor", "smartcare", "snapshots"};

bool hid_itself_just_now(DesktopContext& desktop)
{
    // Empty until the first focus loss, in which case no click is held back.
    std::optional<std::chrono::steady_clock::time_point> hidden_at;
    {
        const std::lock_guard lock(desktop.popover.hidden_mutex);
        hidden_at = desktop.popover.hidden_at;
    }
    return hidden_at && desktop.now() - *hidden_at < reopen_guard;
}

std::optional<PopoverPosition> opened_at(DesktopContext& desktop)
{
    const std::lock_guard lock(desktop.popover.geometry_mutex);
    return desktop.popover.geometry;
}

}  // namespace

std::vector<shell::MenuItem> tray_menu_items(const Translate& translate)
{
    return {
        {"open", translate("tray.open"), "", true},
        {"smart_care", translate("tray.smartCare"), "", true},
        {"quit", translate("tray.quit"), "", true},
    };
}

shell::WindowSpec popover_window_spec()
{
    shell::WindowSpec spec;
    spec.label = std::string(popover_window_label);
    spec.page = "health.html";
    spec.width = popover_width_logical;
    spec.height = popover_height_logical;
    spec.resizable = false;
    spec.decorations = false;
    spec.always_on_top = true;
    // Hidden at creation, so that create_health_popover can size and place it before it is seen.
    spec.visible = false;
    spec.skip_taskbar = true;
    spec.remember_state = false;  // placed under the menu-bar item on every opening
    return spec;
}

void on_tray_icon_click(DesktopContext& desktop, const shell::TrayClick& click)
{
    if (click.button != shell::MouseButton::Left || !click.released)
        return;
    create_health_popover(desktop, click.rect.value_or(shell::ItemRect{}));
}

void create_health_popover(DesktopContext& desktop, const shell::ItemRect& item)
{
    shell::Shell& shell = desktop.shell;
    // Being visible is tested before the guard, so a click on an open popover closes it however
    // recently it was hidden before.
    if (shell.has_window(popover_window_label) && shell.is_window_visible(popover_window_label)) {
        shell.hide_window(popover_window_label);
        return;
    }
    if (hid_itself_just_now(desktop))
        return;
    if (!shell.has_window(popover_window_label)) {
        auto created = shell.create_window(popover_window_spec());
        if (!created) {
            std::cerr << "[Brisklane] could not create health popover: " << created.error() << '\n';
            // With no popover to show, the click still leads somewhere: the main window.
            reveal_main_window(shell);
            return;
        }
    }

    // The scale and the monitor are asked of the popover itself, so the window must exist by now.
    const double scale = shell.scale_factor(popover_window_label);
    const PopoverPosition position = place_popover(item, scale, shell.current_monitor(popover_window_label));
    {
        // Kept as the fixed starting point for popover_expand.
        const std::lock_guard lock(desktop.popover.geometry_mutex);
        desktop.popover.geometry = position;
    }
    // The window is reused between openings and may still be widened, so the size is set back each
    // time, before it is shown.
    shell.set_window_size(popover_window_label, popover_width_logical, popover_height_logical);
    shell.set_window_position(popover_window_label, position.x, position.y);
    shell.show_window(popover_window_label);
    shell.focus_window(popover_window_label);
}

void on_popover_window_event(DesktopContext& desktop, const shell::WindowEvent& event)
{
    if (event.label != popover_window_label || event.kind != shell::WindowEventKind::FocusLost)
        return;
    desktop.shell.hide_window(popover_window_label);
    const std::lock_guard lock(desktop.popover.hidden_mutex);
    desktop.popover.hidden_at = desktop.now();
}

void on_tray_menu_event(DesktopContext& desktop, std::string_view item_id)
{
    if (item_id == "open") {
        reveal_main_window(desktop.shell);
    } else if (item_id == "smart_care") {
        reveal_main_window(desktop.shell);
        desktop.shell.emit(run_smart_care_event, "null");
    } else if (item_id == "quit") {
        // The explicit code matters: on_run_event turns only requests without one into hiding.
        desktop.shell.exit(0);
    }
}

std::expected<void, std::string> open_main_view(DesktopContext& desktop, std::string_view view)
{
    // Checked before anything is touched, so an unknown view leaves both windows as they are.
    if (std::find(main_views.begin(), main_views.end(), view) == main_views.end())
        return std::unexpected("Unknown view: " + std::string(view));
    reveal_main_window(desktop.shell);
    // The payload is JSON, so `junk` is sent with its quotes as `"junk"`.
    desktop.shell.emit(navigate_event, nlohmann::json(std::string(view)).dump());
    if (desktop.shell.has_window(popover_window_label))
        desktop.shell.hide_window(popover_window_label);
    return {};
}

std::string_view popover_expand(DesktopContext& desktop, bool expanded)
{
    shell::Shell& shell = desktop.shell;
    if (!shell.has_window(popover_window_label))
        return "right";
    const double scale = shell.scale_factor(popover_window_label);
    const auto position = opened_at(desktop);
    if (!position)
        return "right";

    // Computed from the position at opening, not from the current one, so widening and narrowing
    // repeatedly cannot make the window drift.
    const ExpandedFrame frame = expand_popover(*position, expanded, scale, shell.current_monitor(popover_window_label));
    shell.set_window_size(popover_window_label, frame.width_logical, frame.height_logical);
    shell.set_window_position(popover_window_label, frame.position.x, frame.position.y);
    return frame.side == PanelSide::Left ? "left" : "right";
}

void show_main_window(DesktopContext& desktop) { reveal_main_window(desktop.shell); }

}  // namespace brisklane::app
