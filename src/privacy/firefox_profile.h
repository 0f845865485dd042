#pragma once  // src/privacy/firefox_profile.h: which Firefox profile folder holds the user's data

#include <filesystem>
#include <optional>
#include <string_view>

namespace brisklane::privacy {

// The profile path Firefox's lists name, as Firefox itself picks the profile it starts with:
// the "Default=" of the first "[Install…]" section of `profiles_ini` (the profile each
// installation of Firefox uses, which newer releases record there and in `installs_ini`), else
// the "Default=" of the first section of `installs_ini` that has one, else the last section of
// `profiles_ini` marked "Default=1" that has a "Path=", else its first section whose path
// contains ".default"; nothing when none exists. Only "Path=" and "Default=" lines count
// (trimmed, the last one of a section wins); other keys are ignored. The texts are bytes: a
// path that is not UTF-8 is taken as it is. No file-system access.
[[nodiscard]] std::optional<std::string_view> chosen_profile_path(std::string_view profiles_ini,
                                                                  std::string_view installs_ini = {});

// The one Firefox profile folder to look at: `firefox_root` joined with the path that
// chosen_profile_path finds in `firefox_root`/profiles.ini and `firefox_root`/installs.ini (an
// absolute path stands for itself); when profiles.ini cannot be read (core::read_outside_file:
// a FIFO, a device or a file past its bound is not read) or names none, the first entry of
// `firefox_root`/Profiles, in listing order, that is a folder (links followed) whose name
// contains ".default". Nothing when neither gives a folder. Blocking.
[[nodiscard]] std::optional<std::filesystem::path> find_firefox_profile(const std::filesystem::path& firefox_root);

}  // namespace brisklane::privacy
