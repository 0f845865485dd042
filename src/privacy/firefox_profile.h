#pragma once  // src/privacy/firefox_profile.h: which Firefox profile folder holds the user's data

#include <filesystem>
#include <optional>
#include <string_view>

namespace brisklane::privacy {

// The profile path that "profiles.ini" text names: the last section marked "Default=1" that has
// a "Path=", else the first section whose path contains ".default"; nothing when neither
// exists. Only "Path=" and "Default=" lines count (trimmed, last one of a section wins);
// section names and every other key are ignored. No file-system access.
[[nodiscard]] std::optional<std::string_view> chosen_profile_path(std::string_view profiles_ini);

// The one Firefox profile folder to look at: `firefox_root` joined with the path that
// `firefox_root`/profiles.ini names (an absolute path stands for itself); when that file cannot
// be read (core::read_outside_file: a FIFO, a device or a file past its bound is not read), is
// not UTF-8 or names none, the first entry of `firefox_root`/Profiles, in listing
// order, that is a folder (links followed) with a UTF-8 name containing ".default". Nothing
// when neither gives a folder. Blocking.
[[nodiscard]] std::optional<std::filesystem::path> find_firefox_profile(const std::filesystem::path& firefox_root);

}  // namespace brisklane::privacy
