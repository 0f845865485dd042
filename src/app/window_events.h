#pragma once  // src/app/window_events.h: closing the main window, exit requests, and the two roads in and out of the menu bar

#include "app/desktop_context.h"

namespace brisklane::app {

// Brings the program back from the menu bar: regular activation policy, then un-minimise,
// show and focus "main" when it exists. Failures of single steps are ignored.
void reveal_main_window(shell::Shell& shell);

// Hides "main" when it exists, then switches to the accessory policy (no taskbar entry); the
// menu-bar items stay.
void hide_to_menu_bar(shell::Shell& shell);

// A close request of "main": hidden in background mode; otherwise the first close (not from a
// disk image or a translocated copy, with an application data folder and no `background-asked`
// marker) is held back while the keep-in-background question is asked, once at a time.
// Every other window and event proceeds.
[[nodiscard]] shell::Veto on_main_window_event(DesktopContext& desktop, const shell::WindowEvent& event);

// Reopen reveals the main window; an exit request without a code is turned into hiding while
// background mode is on; an exit request with a code always proceeds.
[[nodiscard]] shell::Veto on_run_event(DesktopContext& desktop, const shell::RunEvent& event);

}  // namespace brisklane::app
