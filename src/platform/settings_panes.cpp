#include "platform/settings_panes.h"

#include <algorithm>

namespace brisklane::platform {
namespace {

// The GNOME panels are those of GNOME Settings 43 (Debian 12). A page that only exists as a
// separate program there (backups, software updates) counts as absent: Settings cannot show it.
constexpr SettingsPane kPanes[] = {
    {"time-machine", "x-apple.systempreferences:com.apple.Time-Machine-Settings.extension", "",
     "This desktop has no backup settings."},
    {"apple-account", "x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings", "online-accounts", ""},
    {"general", "x-apple.systempreferences:com.apple.systempreferences.GeneralSettings", "info-overview", ""},
    {"software-update", "x-apple.systempreferences:com.apple.Software-Update-Settings.extension", "",
     "This desktop has no software update settings."},
    {"bluetooth", "x-apple.systempreferences:com.apple.BluetoothSettings", "bluetooth", ""},
    {"transfer-reset", "x-apple.systempreferences:com.apple.Transfer-Reset-Settings.extension", "",
     "This desktop has no setting that erases the computer."},
    {"notifications", "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=com.brisklane.app",
     "notifications", ""},
    // Linux grants no separate access to protected files: a program reads what its user can.
    {"full-disk-access", "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles", "",
     "This desktop has no setting for access to all files: programs can read whatever your user account can."},
};

}  // namespace

std::span<const SettingsPane> settings_panes() { return kPanes; }

const SettingsPane* find_settings_pane(std::string_view id)
{
    const auto* it = std::ranges::find(kPanes, id, &SettingsPane::id);
    return it != std::end(kPanes) ? it : nullptr;
}

}  // namespace brisklane::platform
