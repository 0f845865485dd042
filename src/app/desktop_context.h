#pragma once  // src/app/desktop_context.h: what the menu, window, menu-bar and background handlers share

#include "app/popover_geometry.h"
#include "shell/shell.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::app {

// The two process-wide background flags. `mode` is on exactly when the login item was found at
// start or has been written since; `question_open` is set while the keep-in-background question
// is on screen. One instance lives for the process (background_flags()).
struct BackgroundFlags {
    std::atomic<bool> mode{false};
    std::atomic<bool> question_open{false};
};

// Where the health popover last opened and when it last hid itself on focus loss. Each value
// has its own lock, held only to copy or replace it.
struct PopoverState {
    std::mutex geometry_mutex;
    std::optional<PopoverPosition> geometry;
    std::mutex hidden_mutex;
    std::optional<std::chrono::steady_clock::time_point> hidden_at;
};

// How the system starts a program when the user logs in: a launch agent that launchd reads
// (macOS), or an XDG autostart entry that the desktop session reads (Linux).
enum class LoginItemKind { LaunchAgent, XdgAutostart };

[[nodiscard]] constexpr LoginItemKind native_login_item_kind()
{
#ifdef __APPLE__
    return LoginItemKind::LaunchAgent;
#else
    return LoginItemKind::XdgAutostart;
#endif
}

// The paths the handlers read from the process; tests pass their own.
struct ProcessPaths {
    std::optional<std::filesystem::path> home;
    std::expected<std::filesystem::path, std::string> executable = std::unexpected(std::string("unknown"));
    std::expected<std::filesystem::path, std::string> app_data_dir = std::unexpected(std::string("unknown"));
    // The user's configuration folder: $XDG_CONFIG_HOME when absolute, else home/.config;
    // nothing without either. The autostart entry lives in its "autostart" folder.
    std::optional<std::filesystem::path> config_dir;
    LoginItemKind login_item = native_login_item_kind();
};

// The native text of a key in the UI language.
using Translate = std::function<std::string(std::string_view key)>;

// Everything the desktop handlers work with. Lives as long as the shell; handlers run on the
// main thread, the commands that use it run where the dispatcher answers inline commands.
struct DesktopContext {
    shell::Shell& shell;
    BackgroundFlags& background;
    ProcessPaths paths;
    Translate translate;
    std::vector<std::string> arguments;  // the command line, program path first
    // steady_clock is CLOCK_MONOTONIC on Linux, which stands still while the machine sleeps.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    PopoverState popover;
};

}  // namespace brisklane::app
