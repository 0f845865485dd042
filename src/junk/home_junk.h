#pragma once  // src/junk/home_junk.h: junk in the user's own folders (caches, logs, Downloads, Desktop, Trash)

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "junk/folder_listings.h"
#include "junk/junk.h"
#include "platform/linux_home_folders.h"

namespace brisklane::junk {

// Each function returns its rows ordered by size, largest first (equal sizes in listing order),
// never fails (what cannot be read is skipped) and returns nothing, or what it found so far,
// once `cancel` is raised. Folders are read through the scan's `listings`. Rows keep the bytes of
// their paths and names. The caches and logs never list a Trash (an entry named .Trash or
// .Trash-<uid>, or one that is or holds the desktop's Trash). All block.

// Entries of ~/Library/Caches except the developer tool folders (Homebrew, JetBrains, CocoaPods,
// go-build), `owned_names` (both ASCII case ignored), system-managed names and the direct entries
// that the browser-caches category lists itself; measured in parallel on the global pool.
[[nodiscard]] std::vector<JunkItem> scan_user_caches(const std::filesystem::path& caches,
                                                     const std::vector<std::string>& owned_names, const FolderListings& listings,
                                                     const std::atomic<bool>& cancel);

// Entries of the Linux cache folder (~/.cache), when it is not ~/Library/Caches, except the
// folders other categories list there (the browsers' and developer tools' of the platform's
// table, the AI model stores), `owned_names` and system-managed names; described "Cache data for
// {name} in ~/.cache". Measured in parallel on the global pool.
[[nodiscard]] std::vector<JunkItem> scan_linux_user_caches(const platform::LinuxHomeFolders& folders,
                                                           const std::vector<std::string>& owned_names,
                                                           const FolderListings& listings, const std::atomic<bool>& cancel);

// Every entry of ~/Library/Logs, measured in parallel; empty logs are kept with size 0.
[[nodiscard]] std::vector<JunkItem> scan_user_logs(const std::filesystem::path& logs, const FolderListings& listings,
                                                   const std::atomic<bool>& cancel);

// Regular files in ~/Downloads with one of the extensions dmg, pkg, zip, aab, apk, ipa, xap, deb,
// rpm, AppImage, flatpak, flatpakref, snap (ASCII case ignored) modified at least `age_days` days before `scan_time`; size is what removing the
// file frees (its allocated blocks), as for every other row and the dry run. A Linux Downloads
// folder passes its shown form as `linux_folder`, which the description names.
[[nodiscard]] std::vector<JunkItem> scan_old_installers(const std::filesystem::path& downloads, std::time_t scan_time,
                                                        std::uint64_t age_days, const FolderListings& listings,
                                                        const std::atomic<bool>& cancel, std::string_view linux_folder = {});

// Folders directly in ~/Downloads and ~/Desktop, then in each of `linux_roots` (the user folders
// xdg-user-dirs names), not hidden, untouched for 60 days and holding at least 100 MiB; the age
// is tested before anything is measured.
[[nodiscard]] std::vector<JunkItem> scan_old_large_folders(const std::filesystem::path& home, std::time_t scan_time,
                                                           const FolderListings& listings, const std::atomic<bool>& cancel,
                                                           const std::vector<std::filesystem::path>& linux_roots = {});

// The home's Trash as one row named "Trash" when it holds anything: ~/.Trash and the desktop's
// home Trash (safety::own_home_trash_folders, never through a link), sized as the Trash view
// sizes them. The row's targets are those folders; cleaning them empties the home Trash.
[[nodiscard]] std::vector<JunkItem> scan_trash(const std::filesystem::path& home, const std::atomic<bool>& cancel);

// Regular files in `downloads`, not hidden, at least 50 MiB long whose removal frees at least
// 50 MiB (allocated blocks, a hard link kept elsewhere freeing nothing), shown with what it frees:
// a sparse file of 50 MiB that holds a few blocks is not large. Described as lying in
// `shown_folder`.
[[nodiscard]] std::vector<JunkItem> scan_large_downloads(const std::filesystem::path& downloads, const FolderListings& listings,
                                                         const std::atomic<bool>& cancel,
                                                         std::string_view shown_folder = "~/Downloads");

}  // namespace brisklane::junk
