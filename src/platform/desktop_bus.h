#pragma once  // src/platform/desktop_bus.h: the file manager and the previewer of a Linux desktop, on the session bus
//
// Both are services a desktop session offers on its bus: the freedesktop file-manager interface
// (GNOME Files, Dolphin, Nemo, Caja, Thunar implement it) and GNOME's previewer. The bus starts
// either one when it is installed but not running. Only desktop_bus.cpp sees GLib's headers.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace brisklane::platform {

// How long a call waits for its answer: long enough for a file manager that the bus has to
// start first.
inline constexpr std::chrono::milliseconds desktop_bus_timeout{30'000};

// A local file's URI: "file://" and the path's exact bytes, every byte but ASCII letters,
// digits, '-', '.', '_', '~' and '/' written as '%' and two upper-case hexadecimal digits, so a
// name that is not UTF-8 reaches the service as its own bytes and a name holding '#', '?' or
// '%' stays a name. `path` must be absolute. No file-system access.
[[nodiscard]] std::string file_uri(std::string_view path);

// The three requests of org.freedesktop.FileManager1.
enum class FileManagerRequest {
    ShowItems,           // the item selected in a window of its folder
    ShowFolders,         // the folder itself, opened
    ShowItemProperties,  // the item's properties window
};

// Sends one request for the absolute `path` to org.freedesktop.FileManager1 on the session bus
// and waits at most `timeout` for its answer. Fails with the bus's reason: no session bus
// (DBUS_SESSION_BUS_ADDRESS unset and no bus socket in XDG_RUNTIME_DIR), no file manager on the
// bus or installed for it to start, the request refused, or no answer in time. Each call opens
// a connection of its own, so a bus that went away since an earlier call does not stick.
// Blocks; safe from any thread (the calling thread's GLib main context is left alone).
[[nodiscard]] std::expected<void, std::string> ask_file_manager(FileManagerRequest request, std::string_view path,
                                                                std::chrono::milliseconds timeout = desktop_bus_timeout);

// Shows the absolute `path` in the previewer's one window (org.gnome.NautilusPreviewer
// ShowFile), which replaces whatever it showed before. Fails as ask_file_manager does, also
// when no previewer is installed. Blocks.
[[nodiscard]] std::expected<void, std::string> show_preview(std::string_view path,
                                                            std::chrono::milliseconds timeout = desktop_bus_timeout);

// Closes the previewer's window (org.gnome.NautilusPreviewer Close). Fails as show_preview
// does. Blocks.
[[nodiscard]] std::expected<void, std::string> close_preview(std::chrono::milliseconds timeout = desktop_bus_timeout);

}  // namespace brisklane::platform
