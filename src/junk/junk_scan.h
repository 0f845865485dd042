#pragma once  // src/junk/junk_scan.h: the junk scan over every system category

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "junk/app_discovery.h"
#include "junk/cache_bases.h"
#include "junk/folder_listings.h"
#include "junk/junk.h"
#include "platform/linux_home_folders.h"
#include "safety/path_guard.h"
#include "storage/scan_registry.h"

namespace brisklane::junk {

struct JunkScanOptions {
    std::uint64_t installer_age_days = 30;  // an installer counts once modified at least this long ago
    bool include_language_packs = false;    // the language-pack category is neither run nor listed when false
    storage::CancelFlag cancel;             // shared with every category task; null reads as never raised
    // Where the system's application folder lies; tests point it at a temporary tree.
    std::filesystem::path applications_root = kApplicationsRoot;
};

// Everything one category task receives. Each task gets its own copy; the listings and the
// guard's context are one for the whole scan.
struct JunkTaskInput {
    std::filesystem::path home;
    std::filesystem::path applications_root;
    std::time_t scan_time = 0;  // one instant for the whole scan, Unix seconds
    std::uint64_t installer_age_days = 30;
    AppDiscovery discovery;
    // The Linux counterparts of the home's Mac folders, read with HOME: each category that reads
    // a Mac location also reads its counterpart.
    platform::LinuxHomeFolders linux;
    // Whether the entries of each cache folder may be offered, judged once when the scan starts.
    CacheBases cache_bases;
    storage::CancelFlag cancel;  // never null here
    // Every folder a category lists, read once for all of them (never null here).
    std::shared_ptr<FolderListings> listings;
    // What the path guard reads for every path it judges, read once when the scan starts (never
    // null here): the categories that judge candidates as they find them share it.
    std::shared_ptr<const safety::GuardContext> guard;
};

using JunkTask = std::function<std::vector<JunkItem>(const JunkTaskInput&)>;

// The finding functions the driver runs, one per system category. Tests replace single entries
// (for example by one that throws) to see how the driver reports a dead task.
struct JunkTasks {
    std::function<AppDiscovery(const std::filesystem::path& home, const std::filesystem::path& applications_root,
                               const FolderListings& listings)>
        discover;
    JunkTask user_caches, user_logs, old_installers, old_large_folders, trash, large_downloads, empty_items, xcode_junk,
        ios_backups, browser_caches, mail_downloads, developer_caches, chat_app_caches, installed_app_caches,
        language_packs;
};

// The production table.
[[nodiscard]] JunkTasks default_junk_tasks();

// The junk scan: discovery first, then every category task at once on threads of their own (the
// measuring inside them spreads over the global data-parallel pool), assembled in the fixed
// order user-caches, user-logs, download-junk, old-large-folders, xcode-junk, developer-caches,
// app-caches, installed-app-caches, browser-caches, ios-backups, mail-downloads, trash,
// large-downloads, empty-items, then language-packs when asked for. Empty categories are kept;
// a row covered by another (drop_covered_items) is not.
// Fails with "HOME environment variable is not set" before any work, with "App discovery failed:
// {}" or the category's "... scan failed: {}" text when a task threw (the first in examination
// order wins). Never reads the cancel flag itself: cancelled tasks return what they found.
// Blocking: waits for every task it started.
[[nodiscard]] std::expected<std::vector<JunkCategory>, std::string> scan_junk(const JunkScanOptions& options);
[[nodiscard]] std::expected<std::vector<JunkCategory>, std::string> scan_junk(const JunkScanOptions& options,
                                                                              const JunkTasks& tasks);

// The description of "download-junk" for `installer_age_days`.
[[nodiscard]] std::string download_junk_description(std::uint64_t installer_age_days);

}  // namespace brisklane::junk
