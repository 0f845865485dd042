#pragma once  // src/app/background_mode.h: staying in the menu bar, and the login item that starts us hidden

#include "app/desktop_context.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisklane::app {

inline constexpr std::string_view login_item_label = "com.brisklane.app.background";
inline constexpr std::string_view background_argument = "--background";
inline constexpr std::string_view background_asked_marker = "background-asked";

// The process-wide flags (one instance, created on first use).
[[nodiscard]] BackgroundFlags& background_flags();

// The home folder, the running executable (/proc/self/exe), the application data folder and
// the configuration folder of the XDG base-directory rules.
[[nodiscard]] ProcessPaths current_process_paths();

// Where the login item lies. LaunchAgent: `home`/Library/LaunchAgents/<label>.plist.
// XdgAutostart: `config_dir`/autostart/<label>.desktop. Fails with "Could not resolve home
// directory" when the folder it lies in is unknown.
[[nodiscard]] std::expected<std::filesystem::path, std::string> login_item_path(const ProcessPaths& paths);

// Whether the login item starts us at the next login. LaunchAgent: its path resolves and stat
// (following links) succeeds. XdgAutostart: the entry can be read and the user has not switched
// it off in it ("Hidden=true", or "X-GNOME-Autostart-enabled=false", which GNOME writes).
// Blocks for one small file read.
[[nodiscard]] bool login_item_exists(const ProcessPaths& paths);

// The fifteen lines of the launch agent for `executable`, with &, < and > escaped. Fails with
// "Executable path contains control characters" for a path that XML 1.0 cannot carry.
[[nodiscard]] std::expected<std::string, std::string> login_item_plist(std::string_view executable);

// The autostart entry for `executable`: a Desktop Entry whose Exec starts it with
// "--background", the path quoted and escaped as the format requires. Fails with "Executable
// path is not valid UTF-8" or "Executable path contains control characters", which the format
// cannot carry.
[[nodiscard]] std::expected<std::string, std::string> login_item_autostart_entry(std::string_view executable);

// Makes the login item match `enabled`, then sets `flags.mode`; on an error the flag is left as
// it was. Errors: "Could not resolve home directory", "Could not resolve executable path: {}",
// "Executable path is not valid UTF-8", "Executable path contains control characters", "Could
// not create ~/Library/LaunchAgents: {}" (XdgAutostart: "Could not create <autostart folder>:
// {}"), "Could not write login item: {}", "Could not remove login item: {}". The file is
// replaced atomically, so a reader never sees half a file: a launch agent with mode 0644 (launchd
// reads it, and no other user may rewrite what starts at login), an autostart entry with mode
// 0600 in a folder made 0700 (only the user's own session reads it). Turning it off removes the
// file, also one the user switched off by hand. Blocks.
[[nodiscard]] std::expected<void, std::string> set_login_item(
    BackgroundFlags& flags, bool enabled, const ProcessPaths& paths);

// Shows the keep-in-background question; the answer goes to apply_background_answer.
void ask_keep_in_background(DesktopContext& desktop);

// Clears the open-question flag, writes the `background-asked` marker (failures ignored), then
// either writes the login item and hides to the menu bar (keep) or exits with 0. A failing
// login item is reported on standard error and the window stays.
void apply_background_answer(DesktopContext& desktop, bool keep);

// The bodies of get_run_in_background and set_run_in_background: the flag after the change.
[[nodiscard]] bool run_in_background(const DesktopContext& desktop);
[[nodiscard]] std::expected<bool, std::string> set_run_in_background(DesktopContext& desktop, bool enabled);

}  // namespace brisklane::app
