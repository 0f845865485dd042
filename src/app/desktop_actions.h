#pragma once  // src/app/desktop_actions.h: previews, the save dialog, the file manager's actions and settings panes

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::shell {
class Shell;
}

namespace brisklane::app {

// Paths from the page reach a tool only when absolute after "~" expansion: a relative path
// could start with "-" and be read as an option. Every action below blocks until its tool or
// service is done, at most `desktop_tool_timeout_secs`, so a hung tool cannot hold a thread
// forever. Paths are bytes: a name that is not UTF-8 reaches the tool or service as itself.
inline constexpr std::uint32_t desktop_tool_timeout_secs = 120;

// The desktop the actions below talk to. Finder: the Finder, Quick Look and System Settings of
// macOS through `osascript`, `open` and `qlmanage`. Freedesktop: a Linux session's file manager
// and previewer on the session bus (platform/desktop_bus.h), the default applications through
// `gio open`, and GNOME's Settings (`gnome-control-center`). Tools come from the tool table.
enum class DesktopServices { Finder, Freedesktop };

// The services of the platform this program was built for.
[[nodiscard]] DesktopServices native_desktop_services();

// True when the last path component has the extension mp4, mov or m4v (ASCII case ignored);
// a component's leading dot starts no extension. No file-system access.
[[nodiscard]] bool is_video_file(std::string_view path);

// Opens a preview of `path`. Finder: a video in QuickTime Player, anything else in a Quick Look
// window that replaces the one opened before (at most one is open). Freedesktop: a video in its
// default application; anything else in the previewer's one window where a previewer answers on
// the session bus, otherwise in its default application. Errors: "Path does not exist:
// <expanded path>"; Finder: "Failed to open QuickTime Player: <reason>", "QuickTime Player could
// not open this video", "Failed to launch QuickLook: <reason>"; Freedesktop: "Failed to open the
// video player: <reason>", "No application could open this video", "Failed to open a preview:
// <reason>".
[[nodiscard]] std::expected<void, std::string> quicklook_preview(std::string_view path,
                                                                 DesktopServices services = native_desktop_services());

// Closes the preview quicklook_preview opened last, if any: the Quick Look process, or the
// previewer's window. A default application it fell back to stays open.
void quicklook_close(DesktopServices services = native_desktop_services());

// The process id of the open Quick Look preview, if any (for tests).
[[nodiscard]] std::optional<int> quicklook_child_pid();

// The file name the save dialog suggests for `default_name`: its last normal component, or
// "export.txt" when there is none.
[[nodiscard]] std::string suggested_file_name(std::string_view default_name);

struct SaveTextRequest {
    std::string default_name;
    std::string contents;
    std::optional<std::string> filter_name;
    std::optional<std::vector<std::string>> extensions;
};

// Asks where to save through the shell's save dialog (blocking until the user answers; never
// call it on the main thread) and writes the text there. true when written, false when the
// user cancelled. Errors: "Invalid save location: <reason>", "Could not write file: <reason>".
[[nodiscard]] std::expected<bool, std::string> save_text_file(shell::Shell& shell, const SaveTextRequest& request);

// The target inside an AppleScript string literal: backslashes doubled, then quotes escaped.
[[nodiscard]] std::string applescript_escape(std::string_view text);

enum class FinderScript { Reveal, OpenFolder, GetInfo };

// The exact script text for `target` (already an absolute path).
[[nodiscard]] std::string finder_script(FinderScript script, std::string_view target);

// The file actions. Each answers nothing on success or the finished error text: "Path does not
// exist: <expanded path>" (open_enclosing_folder: "Folder does not exist: <parent>"), then by
// services:
//
// reveal_in_finder. Finder: the script, else `open -R`: "Failed to open Finder: <reason>",
//   "Finder exited with status <status>". Freedesktop: the file manager's ShowItems, else the
//   enclosing folder through `gio open`: "Failed to open the file manager: <reason>",
//   "gio exited with status <status>".
// open_path. Finder: `open`, and `open -R` when no application opens it: "Failed to open:
//   <reason>", "No application is set to open “<name>”. Revealed it in Finder instead — …",
//   "open exited with status <status>". Freedesktop: `gio open`, and the file manager's
//   ShowItems when no application opens it: the same texts with "the file manager" for
//   "Finder" and "gio" for "open".
// get_info. Finder: the script: "Failed to open Get Info: <reason>", "osascript exited with
//   status <status>". Freedesktop: the file manager's ShowItemProperties, else the enclosing
//   folder through `gio open`: "Failed to open Get Info: <reason>", "gio exited with status
//   <status>".
// open_enclosing_folder. Finder: the script, else `open`: "Failed to open folder: <reason>",
//   "open exited with status <status>". Freedesktop: the file manager's ShowFolders, else
//   `gio open`: "Failed to open folder: <reason>", "gio exited with status <status>".
//
// <status> reads as core::wait_status_text gives it, except gio's: its exit status as a number
// ("gio exited with status 2"), and "gio ended with <core::wait_status_text>" when a signal
// ended it.
[[nodiscard]] std::expected<void, std::string> reveal_in_finder(std::string_view path,
                                                                DesktopServices services = native_desktop_services());
[[nodiscard]] std::expected<void, std::string> open_path(std::string_view path,
                                                         DesktopServices services = native_desktop_services());
[[nodiscard]] std::expected<void, std::string> get_info(std::string_view path,
                                                        DesktopServices services = native_desktop_services());
[[nodiscard]] std::expected<void, std::string> open_enclosing_folder(std::string_view path,
                                                                     DesktopServices services = native_desktop_services());

// Opens a settings pane of platform/settings_panes.h. Finder: its address through `open`.
// Freedesktop: its GNOME Settings panel, or the pane's own sentence where the desktop has no
// such page. Errors: "Unknown settings pane: <pane>", "Couldn't open Settings: <reason>";
// Finder: "Couldn't open System Settings."; Freedesktop: the pane's sentence, "Couldn't open
// Settings.".
[[nodiscard]] std::expected<void, std::string> open_settings_pane(std::string_view pane,
                                                                  DesktopServices services = native_desktop_services());

}  // namespace brisklane::app
