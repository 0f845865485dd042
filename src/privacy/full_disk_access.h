#pragma once  // src/privacy/full_disk_access.h: whether the program holds Full Disk Access, and where to grant it

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::privacy {

// The Settings address of the Full Disk Access list.
inline constexpr std::string_view kFullDiskAccessSettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

// What a view shows in place of what only Full Disk Access lets it read.
inline constexpr std::string_view kFullDiskAccessNeeded =
    "Full Disk Access is required to read this. Grant it in System Settings → Privacy & Security → Full Disk Access, "
    "then Refresh.";

// Whether the program can read what only Full Disk Access opens, judged by trying, in this
// order, <home>/Library/Application Support/com.apple.TCC/TCC.db, <home>/Library/Mail and
// <home>/Library/Safari/History.db. `home` is the value of HOME; unset, empty or not UTF-8
// answers false. A location passes when its own entry (a final symbolic link is never
// followed) is a folder that can be listed, or a regular file from which one byte can be read;
// an empty folder or file passes. True at the first location that passes. Never fails; never
// blocks beyond a few file-system calls, so the dispatcher may answer it inline.
[[nodiscard]] bool check_full_disk_access(const std::optional<std::string>& home);

// Starts `open` (from the tool table) with kFullDiskAccessSettingsUrl and returns without
// waiting for it; the tool runs on a thread of its own with a time limit. Fails with
// "Failed to open System Settings: <reason>" when the tool cannot be started, which is always
// the case on Linux, where there is no `open` and no System Settings.
[[nodiscard]] std::expected<void, std::string> open_full_disk_access_settings();

}  // namespace brisklane::privacy
