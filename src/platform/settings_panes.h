#pragma once  // src/platform/settings_panes.h: the pages of the system's settings our advice points at

#include <span>
#include <string_view>

namespace brisklane::platform {

// One settings page, known by our own identifier. On macOS it is an address System Settings
// opens; on a Linux desktop it is a panel of GNOME's Settings (`gnome-control-center <panel>`),
// or none where the desktop has no such page, which the row then says in one sentence.
struct SettingsPane {
    std::string_view id;           // "bluetooth"; compared exactly
    std::string_view macos_url;    // "x-apple.systempreferences:com.apple.BluetoothSettings"
    std::string_view gnome_panel;  // "bluetooth"; empty: no such page
    std::string_view no_panel_text;  // the sentence for a desktop without the page; empty when it has one
};

// Every pane, in no particular order.
[[nodiscard]] std::span<const SettingsPane> settings_panes();

// The row of `id` (case-sensitive), or nullptr.
[[nodiscard]] const SettingsPane* find_settings_pane(std::string_view id);

}  // namespace brisklane::platform
