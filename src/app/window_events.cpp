/*
 * Decides whether closing the main window or asking to exit ends the program or sends it to the
 * menu bar. Both handlers answer with a veto: in background mode they hide the window and prevent
 * the event. Outside it, a close may be held back while the user is asked about staying in the
 * background.
 */
#include "app/window_events.h"

#include "app/background_mode.h"

#include <system_error>

namespace brisklane::app {

namespace {

using shell::main_window_label;
using shell::Veto;

// A copy running from a mounted disk image or moved aside by the system would write a login
// item that points at a path about to vanish, so it never asks.
bool runs_from_temporary_location(const std::string& executable)
{
    return executable.starts_with("/Volumes/") || executable.find("/AppTranslocation/") != std::string::npos;
}

bool question_already_answered(const ProcessPaths& paths)
{
    // With no folder there is nowhere to look for the marker, so the question counts as answered
    // and the close goes through.
    if (!paths.app_data_dir)
        return true;
    std::error_code ec;
    // A failed lookup yields false, so the question is asked.
    return std::filesystem::exists(*paths.app_data_dir / background_asked_marker, ec);
}

}  // namespace

void reveal_main_window(shell::Shell& shell)
{
    shell.set_activation_policy(shell::ActivationPolicy::Regular);
    if (!shell.has_window(main_window_label))
        return;
    shell.unminimize_window(main_window_label);
    shell.show_window(main_window_label);
    shell.focus_window(main_window_label);
}

void hide_to_menu_bar(shell::Shell& shell)
{
    if (shell.has_window(main_window_label))
        shell.hide_window(main_window_label);
    shell.set_activation_policy(shell::ActivationPolicy::Accessory);
}

Veto on_main_window_event(DesktopContext& desktop, const shell::WindowEvent& event)
{
    if (event.label != main_window_label || event.kind != shell::WindowEventKind::CloseRequested)
        return Veto::Proceed;
    if (desktop.background.mode) {
        hide_to_menu_bar(desktop.shell);
        return Veto::Prevent;
    }
    if (!desktop.paths.executable || runs_from_temporary_location(desktop.paths.executable->string()))
        return Veto::Proceed;
    if (desktop.background.mode || question_already_answered(desktop.paths))
        return Veto::Proceed;

    // exchange returns the old value: the first close gets false and posts the question, while a
    // second one gets true and is only held back. Posting lets this handler return its veto before
    // the question appears. The lambda holds a reference, so `desktop` must outlive it.
    if (!desktop.background.question_open.exchange(true))
        desktop.shell.post_to_main([&desktop] { ask_keep_in_background(desktop); });
    return Veto::Prevent;
}

Veto on_run_event(DesktopContext& desktop, const shell::RunEvent& event)
{
    if (event.kind == shell::RunEventKind::Reopen) {
        reveal_main_window(desktop.shell);
        return Veto::Proceed;
    }
    // Tests for the presence of a code, not its value, so an exit with 0 still proceeds.
    if (!event.code && desktop.background.mode) {
        hide_to_menu_bar(desktop.shell);
        return Veto::Prevent;
    }
    return Veto::Proceed;
}

}  // namespace brisklane::app
