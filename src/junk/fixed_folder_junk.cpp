/*
 * Builds the junk rows for caches, downloads and backups kept at fixed places below the home
 * folder. Constant tables or literal paths name the folders; each candidate is measured with
 * safety::path_reclaimable_size, candidates of size 0 are dropped, and each scan sorts its rows by
 * size before returning them. Linux browser locations are not written out here: the macOS path
 * serves as the key that platform::linux_counterpart translates. The scans share no state and can
 * run in any order. When `cancel` rises, a scan stops between entries and returns, still sorted,
 * the rows it already has.
 */
#include "junk/fixed_folder_junk.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "safety/sizes.h"
#include "junk/linux_folders.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// Paths are relative to the home folder. The two Safari folders are siblings, not one inside the
// other, so no bytes are counted in two rows.
constexpr std::array<BrowserCacheFolder, 6> kBrowserCacheFolders{{
    {"Library/Caches/com.apple.Safari", "Safari"},
    {"Library/Caches/Google/Chrome", "Google Chrome"},
    {"Library/Caches/Firefox", "Firefox"},
    {"Library/Caches/com.microsoft.edgemac", "Microsoft Edge"},
    {"Library/Caches/BraveSoftware", "Brave"},
    {"Library/Caches/com.apple.Safari.SafeBrowsing", "Safari SafeBrowsing"},
}};

// The browsers with a Linux cache folder, keyed by their macOS location in the platform's table
// (Chromium has no row on a Mac, where its cache is a user cache; Safari has no Linux build).
constexpr std::array<BrowserCacheFolder, 5> kLinuxBrowserCacheFolders{{
    {"Library/Caches/Google/Chrome", "Google Chrome"},
    {"Library/Caches/Chromium", "Chromium"},
    {"Library/Caches/Firefox", "Firefox"},
    {"Library/Caches/com.microsoft.edgemac", "Microsoft Edge"},
    {"Library/Caches/BraveSoftware", "Brave"},
}};

// The Chromium-based browsers keep their GPU shader cache in each profile of their Linux
// configuration folder (~/.config/chromium/Default/GPUCache), beside the profile's own data, and
// only the rest of their cache in the cache folder. Keyed by the macOS location of the profiles.
constexpr std::array<BrowserCacheFolder, 4> kLinuxBrowserProfileFolders{{
    {"Library/Application Support/Google/Chrome", "Google Chrome"},
    {"Library/Application Support/Chromium", "Chromium"},
    {"Library/Application Support/Microsoft Edge", "Microsoft Edge"},
    {"Library/Application Support/BraveSoftware/Brave-Browser", "Brave"},
}};

// Begins with a space because it is appended straight to other text, as in "Firefox browser cache
// (repopulated automatically)".
constexpr std::string_view kRepopulated = " (repopulated automatically)";

// One sub-folder of Library/Developer/Xcode; its description and safe_default are copied to the
// row of each entry found in it.
struct XcodeFolder {
    std::string_view sub_folder;
    std::string_view description;
    bool safe_default;
};

// Archives is the one folder whose rows are not preselected. The order decides what is scanned
// before a cancel, not the order of the result, which is sorted by size.
constexpr std::array<XcodeFolder, 3> kXcodeFolders{{
    {"DerivedData", "Xcode build products & indexes (regenerated)", true},
    {"iOS DeviceSupport", "Cached device symbols (re-downloaded when needed)", true},
    {"Archives", "App archive (used for distribution)", false},
}};

// One row per non-empty entry of `dir`, in listing order, until `cancel` rises.
std::vector<JunkItem> entry_rows(const fs::path& dir, std::string_view description, const FolderListings& listings,
                                 const std::atomic<bool>& cancel)
{
    std::vector<JunkItem> items;
    for (const std::string& name : listings.names(dir)) {
        // Polled between entries only: a size calculation already under way takes no cancel flag
        // and runs to its end.
        if (cancel.load())
            break;
        const fs::path path = dir / name;
        const std::uint64_t size = safety::path_reclaimable_size(path);
        if (size == 0)
            continue;
        // safe_default is not set here, so mail downloads and device backups keep JunkItem's own
        // default, unlike the browser and Xcode rows.
        items.push_back(JunkItem{.path = path, .name = file_name_of(path), .size = size, .description = std::string(description)});
    }
    return items;
}

}  // namespace

std::vector<BrowserCacheFolder> browser_cache_folders()
{
    return {kBrowserCacheFolders.begin(), kBrowserCacheFolders.end()};
}

std::vector<BrowserCacheFolder> linux_browser_cache_folders()
{
    return {kLinuxBrowserCacheFolders.begin(), kLinuxBrowserCacheFolders.end()};
}

std::vector<JunkItem> scan_mail_downloads(const fs::path& home, const FolderListings& listings, const std::atomic<bool>& cancel)
{
    auto items = entry_rows(home / "Library/Containers/com.apple.mail/Data/Library/Mail Downloads", "Mail attachment download",
                            listings, cancel);
    sort_by_size(items);
    return items;
}

std::vector<JunkItem> scan_ios_backups(const fs::path& home, const FolderListings& listings, const std::atomic<bool>& cancel)
{
    auto items = entry_rows(home / "Library/Application Support/MobileSync/Backup",
                            "iOS device backup (your data \u2014 review before removing)", listings, cancel);
    sort_by_size(items);
    return items;
}

namespace {

// The row of one browser cache folder, or nothing when its type cannot be read or it is empty.
std::optional<JunkItem> browser_row(const fs::path& path, std::string description)
{
    // The error_code overload keeps an unreadable path from throwing. fs::status follows links, so
    // a link whose target is gone gives no row.
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec)))
        return std::nullopt;
    const std::uint64_t size = safety::path_reclaimable_size(path);
    if (size == 0)
        return std::nullopt;
    return JunkItem{.path = path, .name = file_name_of(path), .size = size, .description = std::move(description), .safe_default = true};
}

// The GPUCache rows of the profiles in the browser's Linux configuration folder, in listing order.
void add_profile_gpu_caches(std::vector<JunkItem>& items, const BrowserCacheFolder& browser,
                            const platform::LinuxHomeFolders& linux, const FolderListings& listings,
                            const std::atomic<bool>& cancel)
{
    // The key is the macOS profile location; a browser without a Linux counterpart adds nothing.
    const auto user_data = platform::linux_counterpart(browser.relative_path, linux);
    if (!user_data)
        return;
    const auto is_gpu_cache = [](const ListedEntry& entry) { return entry.is_directory && entry.name == "GPUCache"; };
    for (const ListedEntry& entry : listings.listing(*user_data).entries) {
        if (cancel.load())
            return;
        const fs::path profile = *user_data / entry.name;
        // The checks run from cheap to costly: the profile's own listing is read only once the
        // entry is known to be a folder and not a trash folder. A folder such as Default gives a
        // row only if its listing has a folder named exactly GPUCache.
        if (!entry.is_directory || is_trash_folder_name(entry.name) ||
            std::ranges::none_of(listings.listing(profile).entries, is_gpu_cache))
            continue;
        const fs::path path = profile / "GPUCache";
        if (auto row = browser_row(path, std::string(browser.browser) + " GPU shader cache in " +
                                             shown_folder(path, linux.home) + std::string(kRepopulated)))
            items.push_back(std::move(*row));
    }
}

}  // namespace

// Gathers rows in three passes: the macOS table, which is tried whether or not `linux` is given,
// then the Linux cache folders, then the GPU caches inside the Linux profiles.
std::vector<JunkItem> scan_browser_caches(const fs::path& home, const FolderListings& listings, const std::atomic<bool>& cancel,
                                          const std::optional<platform::LinuxHomeFolders>& linux)
{
    std::vector<JunkItem> items;
    for (const BrowserCacheFolder& folder : kBrowserCacheFolders) {
        if (cancel.load())
            break;
        if (auto row = browser_row(home / folder.relative_path, std::string(folder.browser) + " browser cache" + std::string(kRepopulated)))
            items.push_back(std::move(*row));
    }
    for (const BrowserCacheFolder& folder : kLinuxBrowserCacheFolders) {
        // Without Linux folders the loop ends on its first turn.
        if (!linux || cancel.load())
            break;
        const auto path = platform::linux_counterpart(folder.relative_path, *linux);
        if (!path)
            continue;
        if (auto row = browser_row(*path, std::string(folder.browser) + " browser cache in " + shown_folder(*path, home) +
                                              std::string(kRepopulated)))
            items.push_back(std::move(*row));
    }
    // This loop needs no cancel check, since add_profile_gpu_caches polls the flag before each
    // profile.
    if (linux)
        for (const BrowserCacheFolder& browser : kLinuxBrowserProfileFolders)
            add_profile_gpu_caches(items, browser, *linux, listings, cancel);
    // One sort over all three passes, so macOS and Linux rows are ranked together.
    sort_by_size(items);
    return items;
}

// Does not go through entry_rows because safe_default differs from folder to folder.
std::vector<JunkItem> scan_xcode_junk(const fs::path& home, const FolderListings& listings, const std::atomic<bool>& cancel)
{
    std::vector<JunkItem> items;
    const fs::path xcode = home / "Library/Developer/Xcode";
    for (const XcodeFolder& folder : kXcodeFolders) {
        if (cancel.load())
            break;
        for (const std::string& name : listings.names(xcode / folder.sub_folder)) {
            // Leaves only the inner loop; the check at the top of the outer loop then ends the
            // scan.
            if (cancel.load())
                break;
            const fs::path path = xcode / folder.sub_folder / name;
            const std::uint64_t size = safety::path_reclaimable_size(path);
            if (size == 0)
                continue;
            items.push_back(JunkItem{.path = path,
                                     .name = file_name_of(path),
                                     .size = size,
                                     .description = std::string(folder.description),
                                     .safe_default = folder.safe_default});
        }
    }
    sort_by_size(items);
    return items;
}

}  // namespace brisklane::junk
