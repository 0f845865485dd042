#pragma once  // src/junk/linux_folders.h: the Linux folders of the home the junk scan reads beside the Mac ones

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux_home_folders.h"

namespace brisklane::junk {

// The home's Linux folders under the current environment, with the user folders read from
// user-dirs.dirs (as xdg-user-dir answers them, without starting it). A missing or unreadable
// file leaves them unknown. Blocking (one small file read).
[[nodiscard]] platform::LinuxHomeFolders read_linux_home_folders(const std::filesystem::path& home);

// The Linux counterpart of `macos_relative` when it exists as a folder (symbolic links followed).
[[nodiscard]] std::optional<std::filesystem::path> existing_counterpart(std::string_view macos_relative,
                                                                        const platform::LinuxHomeFolders& folders);

// `path` as a row names it: "~/.cache/pip" below the home folder, else the whole path; invalid
// UTF-8 replaced.
[[nodiscard]] std::string shown_folder(const std::filesystem::path& path, const std::filesystem::path& home);

// A row's description with " in <shown>" put after its subject: before its first " — " or " (",
// else at its end. "Cached bottles — re-downloaded" gives "Cached bottles in ~/.cache/Homebrew —
// re-downloaded".
[[nodiscard]] std::string described_in(std::string_view description, std::string_view shown);

}  // namespace brisklane::junk
