#pragma once  // src/platform/linux_home_folders.h: where a Linux home keeps what a Mac home keeps under ~/Library

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::platform {

// The environment values the XDG base-directory rules read; nothing for an unset variable.
struct XdgEnvironment {
    std::optional<std::string> cache_home;   // XDG_CACHE_HOME
    std::optional<std::string> config_home;  // XDG_CONFIG_HOME
    std::optional<std::string> data_home;    // XDG_DATA_HOME
    std::optional<std::string> data_dirs;    // XDG_DATA_DIRS, folders separated by ':'
    std::optional<std::string> state_home;   // XDG_STATE_HOME
};
[[nodiscard]] XdgEnvironment read_xdg_environment();

// One home's Linux folders, worked out once per scan.
struct LinuxHomeFolders {
    std::filesystem::path home;
    std::filesystem::path cache;                  // $XDG_CACHE_HOME, else home/.cache
    std::filesystem::path config;                 // $XDG_CONFIG_HOME, else home/.config
    std::filesystem::path data;                   // $XDG_DATA_HOME, else home/.local/share
    std::vector<std::filesystem::path> data_dirs;  // $XDG_DATA_DIRS, else /usr/local/share, /usr/share
    std::filesystem::path state;                  // $XDG_STATE_HOME, else home/.local/state
    std::optional<std::filesystem::path> downloads;  // XDG_DOWNLOAD_DIR of user-dirs.dirs
    std::optional<std::filesystem::path> desktop;    // XDG_DESKTOP_DIR of user-dirs.dirs
    std::vector<std::filesystem::path> user_dirs;    // every XDG_*_DIR of user-dirs.dirs, in key order
};

// The base folders of `home` under `env`. A value that is empty or not absolute is ignored, as
// the base-directory rules require, and the default is used instead. The user folders are left
// for apply_user_dirs.
[[nodiscard]] LinuxHomeFolders xdg_base_folders(const std::filesystem::path& home, const XdgEnvironment& env);

// Where xdg-user-dirs keeps the user folders: config/user-dirs.dirs.
[[nodiscard]] std::filesystem::path user_dirs_file(const LinuxHomeFolders& folders);

// Sets `downloads`, `desktop` and `user_dirs` from the text of user-dirs.dirs. Each line has the form
// XDG_NAME_DIR="$HOME/relative" or XDG_NAME_DIR="/absolute" (backslash escapes the next
// character); any other value is ignored, and so is one that names the home folder itself,
// which is how xdg-user-dirs marks a folder the user switched off.
void apply_user_dirs(LinuxHomeFolders& folders, std::string_view user_dirs_text);

// The Linux folders a Mac's home folder locations correspond to.
enum class LinuxBase { Cache, Config, Data, Downloads, Desktop };
struct LinuxCounterpart {
    std::string_view macos;           // relative to the home folder: "Library/Caches/Google/Chrome"
    LinuxBase base;
    std::string_view linux_relative;  // below the base folder: "google-chrome"; empty for the base itself
};
[[nodiscard]] std::span<const LinuxCounterpart> linux_counterparts();

// The Linux counterpart of the macOS location `macos_relative` (a row of linux_counterparts,
// compared exactly), or nothing when the table has none, the user folder is not known, or the
// counterpart is the macOS location itself (a Downloads folder at ~/Downloads is read once).
[[nodiscard]] std::optional<std::filesystem::path> linux_counterpart(std::string_view macos_relative,
                                                                     const LinuxHomeFolders& folders);

}  // namespace brisklane::platform
