#include "junk/home_junk.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <tbb/parallel_for.h>

#include "safety/path_guard.h"
#include "safety/sizes.h"
#include "safety/trash.h"
#include "safety/trash_commands.h"
#include "junk/cache_specs.h"
#include "junk/fixed_folder_junk.h"
#include "junk/linux_folders.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kOldFolderAgeSeconds = 5'184'000;           // 60 days
constexpr std::uint64_t kOldFolderMinBytes = 104'857'600;          // 100 MiB
constexpr std::uint64_t kLargeDownloadMinBytes = 52'428'800;       // 50 MiB
constexpr std::array<std::string_view, 4> kDeveloperCacheNames{"Homebrew", "JetBrains", "CocoaPods", "go-build"};
// Folders of the Linux cache folder that the AI model category lists (model downloads, not caches
// a program rebuilds): never offered as plain cache data.
constexpr std::array<std::string_view, 4> kLinuxModelStoreNames{"huggingface", "lm-studio", "whisper", "torch"};
// Disk images, installer packages and archives, mobile build artifacts, and the packages and
// single-file applications a Linux desktop installs from (a deb or rpm package, an AppImage, a
// Flatpak bundle or the reference that installs one, a snap).
constexpr std::array<std::string_view, 13> kInstallerExtensions{"dmg", "pkg", "zip", "aab", "apk", "ipa", "xap", "deb",
                                                                "rpm", "appimage", "flatpak", "flatpakref", "snap"};

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(); }

// A direct entry of the caches folder that the browser-caches category lists itself (or that holds
// one of its folders, as "Google" holds "Google/Chrome") would be measured and cleaned twice.
std::vector<std::string> browser_entry_names(const fs::path& caches)
{
    std::vector<std::string> names;
    const fs::path caches_relative = "Library/Caches";
    for (const BrowserCacheFolder& folder : browser_cache_folders()) {
        const fs::path relative = fs::path(folder.relative_path).lexically_relative(caches_relative);
        const fs::path first = *relative.begin();
        std::error_code ec;
        if (fs::exists(caches / relative, ec))
            names.push_back(first.native());
    }
    return names;
}

// Whether the entry `path` is a Trash or holds the desktop's: a cache folder that is a volume
// of its own (a memory volume on ~/.cache) keeps the Trash of that volume at its top, where
// cleaned caches go, and XDG_DATA_HOME may lie inside it.
bool is_or_holds_a_trash(const fs::path& path, std::string_view name, const std::optional<fs::path>& home_trash)
{
    return is_trash_folder_name(name) || (home_trash && safety::path_starts_with_ci(*home_trash, path));
}

// Every entry measured on the global pool; `keep` decides by name, before measuring. A Trash is
// never an entry's row.
template <class Keep, class Describe>
std::vector<JunkItem> measure_entries(const fs::path& dir, const FolderListings& listings, const std::atomic<bool>& cancel,
                                      Keep keep, Describe describe)
{
    const std::vector<std::string> names = listings.names(dir);
    const std::optional<fs::path> home_trash = safety::home_trash_root();
    std::vector<std::optional<JunkItem>> slots(names.size());
    tbb::parallel_for(std::size_t{0}, names.size(), [&](std::size_t i) {
        if (cancelled(cancel))
            return;
        const fs::path path = dir / names[i];
        std::string name = file_name_of(path);
        if (is_or_holds_a_trash(path, name, home_trash) || !keep(name))
            return;
        std::string description = describe(core::lossy_utf8(name));
        slots[i] = JunkItem{.path = path,
                            .name = std::move(name),
                            .size = safety::path_reclaimable_size(path),
                            .description = std::move(description),
                            .safe_default = true};
    });
    std::vector<JunkItem> items;
    for (auto& slot : slots)
        if (slot)
            items.push_back(std::move(*slot));
    sort_by_size(items);
    return items;
}

// What removing one listed file frees, measured as every other row and the dry run measure it (its
// allocated blocks, nothing for a hard link kept elsewhere), so the sizes of ticked rows add up to
// the preview. One status read; nothing is walked.
std::uint64_t freed_bytes(const fs::path& file) { return safety::path_reclaimable_size(file); }

// The first component below the Linux cache folder of every folder another category of this
// scan lists there (browsers, developer tools), from the platform's table. A folder only the
// developer junk scan lists (node-gyp's, pipenv's) stays a user cache here, as it is on a Mac.
std::vector<std::string> linux_cache_names_of_other_categories()
{
    std::vector<std::string_view> listed = developer_cache_locations();
    for (const BrowserCacheFolder& folder : linux_browser_cache_folders())
        listed.push_back(folder.relative_path);
    std::vector<std::string> names(kLinuxModelStoreNames.begin(), kLinuxModelStoreNames.end());
    for (const platform::LinuxCounterpart& row : platform::linux_counterparts())
        if (row.base == platform::LinuxBase::Cache && !row.linux_relative.empty() &&
            std::ranges::find(listed, row.macos) != listed.end())
            names.push_back(fs::path(row.linux_relative).begin()->native());
    return names;
}

auto keep_unless_skipped(std::vector<std::string> skip)
{
    return [skip = std::move(skip)](const std::string& name) {
        if (safety::is_system_managed_name(name))
            return false;
        for (const std::string& skipped : skip)
            if (equals_ascii_ci(name, skipped))
                return false;
        return true;
    };
}

// Each entry of `dir` with its status (links not followed), from the scan's one reading of it.
std::vector<std::pair<const std::string&, const std::optional<struct stat>&>> entries_with_status(const fs::path& dir,
                                                                                                 const FolderListings& listings)
{
    const FolderListing& listing = listings.listing(dir);
    const auto& statuses = listings.statuses(dir);
    std::vector<std::pair<const std::string&, const std::optional<struct stat>&>> entries;
    for (std::size_t i = 0; i < listing.entries.size() && i < statuses.size(); ++i)
        entries.emplace_back(listing.entries[i].name, statuses[i]);
    return entries;
}

struct DownloadRoot {
    fs::path path;
    std::string shown;  // "~/Downloads", as the row's description names it
};

// Whole days from `modified` to `scan_time`, or nothing when the time lies after the scan.
std::optional<std::int64_t> age_seconds(std::time_t scan_time, std::time_t modified)
{
    if (modified > scan_time)
        return std::nullopt;
    return static_cast<std::int64_t>(scan_time - modified);
}

bool is_installer_name(std::string_view name)
{
    const auto extension = name_extension(name);
    if (!extension)
        return false;
    const std::string lower = ascii_lower(*extension);
    for (std::string_view candidate : kInstallerExtensions)
        if (lower == candidate)
            return true;
    return false;
}

}  // namespace

std::vector<JunkItem> scan_user_caches(const fs::path& caches, const std::vector<std::string>& owned_names,
                                       const FolderListings& listings, const std::atomic<bool>& cancel)
{
    std::vector<std::string> skip(kDeveloperCacheNames.begin(), kDeveloperCacheNames.end());
    skip.insert(skip.end(), owned_names.begin(), owned_names.end());
    const std::vector<std::string> browsers = browser_entry_names(caches);
    skip.insert(skip.end(), browsers.begin(), browsers.end());
    return measure_entries(caches, listings, cancel, keep_unless_skipped(std::move(skip)),
                           [](const std::string& name) { return "Cache data for " + name; });
}

std::vector<JunkItem> scan_linux_user_caches(const platform::LinuxHomeFolders& folders,
                                             const std::vector<std::string>& owned_names, const FolderListings& listings,
                                             const std::atomic<bool>& cancel)
{
    const auto cache = platform::linux_counterpart("Library/Caches", folders);
    if (!cache)
        return {};
    std::vector<std::string> skip = linux_cache_names_of_other_categories();
    skip.insert(skip.end(), owned_names.begin(), owned_names.end());
    const std::string shown = shown_folder(*cache, folders.home);
    return measure_entries(*cache, listings, cancel, keep_unless_skipped(std::move(skip)),
                           [&](const std::string& name) { return "Cache data for " + name + " in " + shown; });
}

std::vector<JunkItem> scan_user_logs(const fs::path& logs, const FolderListings& listings, const std::atomic<bool>& cancel)
{
    return measure_entries(logs, listings, cancel, [](const std::string&) { return true; },
                           [](const std::string& name) { return "Log files for " + name; });
}

std::vector<JunkItem> scan_old_installers(const fs::path& downloads, std::time_t scan_time, std::uint64_t age_days,
                                          const FolderListings& listings, const std::atomic<bool>& cancel,
                                          std::string_view linux_folder)
{
    const std::string where = linux_folder.empty() ? "" : " in " + std::string(linux_folder);
    std::vector<JunkItem> items;
    if (cancelled(cancel))
        return items;
    const std::uint64_t min_age = age_days * static_cast<std::uint64_t>(kSecondsPerDay);
    for (const auto& [name, st] : entries_with_status(downloads, listings)) {
        const fs::path path = downloads / name;
        if (!st || !S_ISREG(st->st_mode) || !is_installer_name(name))
            continue;
        const auto age = age_seconds(scan_time, st->st_mtim.tv_sec);
        if (!age || static_cast<std::uint64_t>(*age) < min_age)
            continue;
        items.push_back(JunkItem{.path = path,
                                 .name = file_name_of(path),
                                 .size = freed_bytes(path),
                                 .description = "Downloaded installer" + where + ", untouched for " +
                                                std::to_string(*age / kSecondsPerDay) + " days",
                                 .safe_default = true});
    }
    sort_by_size(items);
    return items;
}

std::vector<JunkItem> scan_old_large_folders(const fs::path& home, std::time_t scan_time, const FolderListings& listings,
                                             const std::atomic<bool>& cancel, const std::vector<fs::path>& linux_roots)
{
    std::vector<JunkItem> items;
    if (cancelled(cancel))
        return items;
    std::vector<DownloadRoot> roots{{home / "Downloads", "~/Downloads"}, {home / "Desktop", "~/Desktop"}};
    for (const fs::path& root : linux_roots)
        roots.push_back({root, shown_folder(root, home)});
    for (const auto& [root, shown] : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec))
            continue;
        for (const auto& [name, st] : entries_with_status(root, listings)) {
            if (name.starts_with('.'))
                continue;
            const fs::path path = root / name;
            if (!st || !S_ISDIR(st->st_mode))
                continue;
            const auto age = age_seconds(scan_time, st->st_mtim.tv_sec);
            if (!age || *age < kOldFolderAgeSeconds)
                continue;
            const std::uint64_t size = safety::path_reclaimable_size(path);
            if (size < kOldFolderMinBytes)
                continue;
            items.push_back(JunkItem{.path = path,
                                     .name = file_name_of(path),
                                     .size = size,
                                     .description = "Old folder in " + shown + ", untouched for " +
                                                    std::to_string(*age / kSecondsPerDay) + " days"});
        }
    }
    sort_by_size(items);
    return items;
}

std::vector<JunkItem> scan_trash(const fs::path& home, const std::atomic<bool>& cancel)
{
    std::vector<JunkItem> items;
    if (cancelled(cancel))
        return items;
    // Measured as the Trash view lists it, and cleaned by emptying exactly these folders.
    std::vector<fs::path> folders = safety::own_home_trash_folders(home);
    const std::uint64_t size = safety::list_trash_items(folders).total_size;
    if (size != 0)
        items.push_back(JunkItem{.path = folders.front(),
                                 .name = "Trash",
                                 .size = size,
                                 .description = "Items in Trash bin \u2014 permanently deleted when emptied",
                                 .targets = std::move(folders)});
    return items;
}

std::vector<JunkItem> scan_large_downloads(const fs::path& downloads, const FolderListings& listings,
                                           const std::atomic<bool>& cancel, std::string_view shown_folder)
{
    std::vector<JunkItem> items;
    if (cancelled(cancel))
        return items;
    for (const auto& [name, st] : entries_with_status(downloads, listings)) {
        if (name.starts_with('.'))
            continue;
        const fs::path path = downloads / name;
        if (!st || !S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) < kLargeDownloadMinBytes)
            continue;
        // Listed for what it takes: a sparse or compressed file, or one whose other hard link
        // stays, frees less than its length, and a row listed for being large shows at least the
        // threshold it was listed for.
        const std::uint64_t freed = freed_bytes(path);
        if (freed < kLargeDownloadMinBytes)
            continue;
        items.push_back(JunkItem{.path = path,
                                 .name = file_name_of(path),
                                 .size = freed,
                                 .description = "Large downloaded file in " + std::string(shown_folder)});
    }
    sort_by_size(items);
    return items;
}

}  // namespace brisklane::junk
