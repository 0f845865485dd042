#pragma once  // src/junk/home_junk.h: junk in the user's own folders (caches, logs, Downloads, Desktop, Trash)

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "junk/junk.h"

namespace brisklane::junk {

// Each function returns its rows ordered by size, largest first (equal sizes in listing order),
// never fails (what cannot be read is skipped) and returns nothing, or what it found so far,
// once `cancel` is raised. All block.

// Entries of ~/Library/Caches except the developer tool folders (Homebrew, JetBrains, CocoaPods,
// go-build), `owned_names` (both ASCII case ignored), system-managed names and the direct entries
// that the browser-caches category lists itself; measured in parallel on the global pool.
[[nodiscard]] std::vector<JunkItem> scan_user_caches(const std::filesystem::path& caches,
                                                     const std::vector<std::string>& owned_names,
                                                     const std::atomic<bool>& cancel);

// Every entry of ~/Library/Logs, measured in parallel; empty logs are kept with size 0.
[[nodiscard]] std::vector<JunkItem> scan_user_logs(const std::filesystem::path& logs, const std::atomic<bool>& cancel);

// Regular files in ~/Downloads with one of the extensions dmg, pkg, zip, aab, apk, ipa, xap (ASCII
// case ignored) modified at least `age_days` days before `scan_time`; size is what removing the
// file frees (its allocated blocks), as for every other row and the dry run.
[[nodiscard]] std::vector<JunkItem> scan_old_installers(const std::filesystem::path& downloads, std::time_t scan_time,
                                                        std::uint64_t age_days, const std::atomic<bool>& cancel);

// Folders directly in ~/Downloads and ~/Desktop, not hidden, untouched for 60 days and holding at
// least 100 MiB; the age is tested before anything is measured.
[[nodiscard]] std::vector<JunkItem> scan_old_large_folders(const std::filesystem::path& home, std::time_t scan_time,
                                                           const std::atomic<bool>& cancel);

// ~/.Trash as one row named "Trash" when it holds anything.
[[nodiscard]] std::vector<JunkItem> scan_trash(const std::filesystem::path& home, const std::atomic<bool>& cancel);

// Regular files in ~/Downloads, not hidden, at least 50 MiB long; size is what removing the file
// frees, which for a sparse or compressed file is less than its length.
[[nodiscard]] std::vector<JunkItem> scan_large_downloads(const std::filesystem::path& downloads,
                                                         const std::atomic<bool>& cancel);

}  // namespace brisklane::junk
