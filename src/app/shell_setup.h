#pragma once  // src/app/shell_setup.h: building the desktop shell and the set-up hook that runs inside it

#include "app/desktop_context.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brisklane::app {

class CommandRegistry;

// The long-running services the set-up hook starts, and how it waits. Empty functions are
// skipped: a service whose body is not built yet is simply absent.
struct SetupServices {
    // Runs `fn` once, `delay` from now, on a thread of its own.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> run_later;
    std::function<void()> start_low_disk_monitor;
    std::function<void()> start_monitor_alerts;
    std::function<void()> start_history_recorder;
    std::optional<shell::RgbaIcon> default_icon;
};

// The defaults: run_later on a detached thread, nothing else.
[[nodiscard]] SetupServices default_setup_services();

// A background start: "--background" among the arguments while background mode is on. The
// main window is then never shown at all, not shown and hidden again.
[[nodiscard]] bool is_background_start(const std::vector<std::string>& arguments, const BackgroundFlags& flags);

// The main window as the configuration declares it; hidden at creation on a background start.
[[nodiscard]] shell::WindowSpec main_window_spec(bool background_start);

// The set-up hook: the menu-bar menu and its two items ("stats" hidden), the main window shown
// and focused (again 400 ms later), the services, and on a background start the menu bar only.
// Fails with the first error creating a menu-bar item; nothing after it runs.
[[nodiscard]] std::expected<void, std::string> setup_app(DesktopContext& desktop, const SetupServices& services);

// The shell's handlers: page requests to `on_request`, windows, menus, menu-bar clicks and run
// events to their handlers, `on_ready` as the set-up hook.
[[nodiscard]] shell::ShellHandlers make_shell_handlers(DesktopContext& desktop, std::function<void()> on_ready,
    std::function<void(shell::PageRequest)> on_request);

// The bodies of the commands that drive the windows and background mode: open_main_view,
// popover_expand, show_main_window, get_run_in_background, set_run_in_background.
void register_desktop_commands(CommandRegistry& registry, DesktopContext& desktop);

enum class ShellBackend { Automatic, Browser };

// Options of the shell start beyond the command line.
struct ShellStartOptions {
    ShellBackend backend = ShellBackend::Automatic;
    bool browser_test_endpoints = false;
};

// The shell mode: shared state, background mode from the login item, the shell, the handlers,
// the configuration built on an 8 MiB thread, the set-up hook, the event loop. Returns the
// loop's exit code, or 101 when the shell could not be built (the reason on standard error).
[[nodiscard]] int run_shell(const std::vector<std::string>& arguments, const ShellStartOptions& options);

}  // namespace brisklane::app
