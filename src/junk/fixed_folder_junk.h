#pragma once  // src/junk/fixed_folder_junk.h: Mail downloads, browser caches, device backups and Xcode output

#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "junk/folder_listings.h"
#include "junk/junk.h"
#include "platform/linux_home_folders.h"

namespace brisklane::junk {

// The browser cache folders below the home folder, in the order their rows are listed.
struct BrowserCacheFolder {
    std::string_view relative_path;
    std::string_view browser;
};
[[nodiscard]] std::vector<BrowserCacheFolder> browser_cache_folders();
// The browsers' folders whose Linux cache folders (by the platform's table) the browser caches
// read, keyed by their macOS location.
[[nodiscard]] std::vector<BrowserCacheFolder> linux_browser_cache_folders();

// Each returns one row per non-empty entry (or folder), largest first, equal sizes in listing or
// table order; stops at a raised `cancel` with what it found. None consults the path guard (the
// command filters the reply). Folders are read through the scan's `listings`. Never fails.
// Blocking.
[[nodiscard]] std::vector<JunkItem> scan_mail_downloads(const std::filesystem::path& home, const FolderListings& listings,
                                                        const std::atomic<bool>& cancel);
// With `linux`, the browser caches also read each browser's Linux cache folder after the Mac's
// (rows described "{browser} browser cache in ~/.cache/{folder} (repopulated automatically)"),
// then the GPU shader cache of each profile the Chromium-based browsers keep in their Linux
// configuration folder: a folder GPUCache (not a link) in a folder entry of it, such as
// ~/.config/chromium/Default/GPUCache, described "{browser} GPU shader cache in {folder}
// (repopulated automatically)". Those configuration folders are read through `listings`.
[[nodiscard]] std::vector<JunkItem> scan_browser_caches(const std::filesystem::path& home, const FolderListings& listings,
                                                        const std::atomic<bool>& cancel,
                                                        const std::optional<platform::LinuxHomeFolders>& linux = std::nullopt);
[[nodiscard]] std::vector<JunkItem> scan_ios_backups(const std::filesystem::path& home, const FolderListings& listings,
                                                     const std::atomic<bool>& cancel);
// Entries of DerivedData, iOS DeviceSupport and Archives in ~/Library/Developer/Xcode; Archives
// rows are not selected by default.
[[nodiscard]] std::vector<JunkItem> scan_xcode_junk(const std::filesystem::path& home, const FolderListings& listings,
                                                    const std::atomic<bool>& cancel);

}  // namespace brisklane::junk
