#pragma once  // src/junk/cache_specs.h: fixed candidate folders of a category and their measurement

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "junk/folder_listings.h"
#include "junk/junk.h"
#include "platform/linux_home_folders.h"
#include "safety/path_guard.h"

namespace brisklane::junk {

// One fixed candidate of a junk category before it is measured.
struct CacheItemSpec {
    std::string relative_path;  // below the home folder, or absolute (a Linux folder outside it)
    std::string name;
    std::string description;
    bool safe_default = false;
};

// Measures every spec in parallel on the global pool. A spec gives a row when its path exists and
// is not a symbolic link (read without following it), the path guard accepts it (judged with
// `guard`, as check_safe_path would) and it frees more than 0 bytes; a spec not yet handled when
// `cancel` rises gives nothing. Rows in spec order, then stably by size, largest first. Never
// fails. Blocking.
[[nodiscard]] std::vector<JunkItem> items_from_specs(const std::filesystem::path& home,
                                                     const std::vector<CacheItemSpec>& specs,
                                                     const safety::GuardContext& guard, const std::atomic<bool>& cancel);

// "app-caches": the HTTP, code, GPU and service-worker caches of the chat and collaboration apps
// whose data folder exists, and with `linux` those of the apps whose Linux configuration folder
// (~/.config/Slack, ~/.config/discord, ~/.config/Microsoft/Microsoft Teams) exists, described
// with that folder. Rows selected, largest first. Never fails. Blocking.
[[nodiscard]] std::vector<JunkItem> scan_chat_app_caches(const std::filesystem::path& home, const safety::GuardContext& guard,
                                                         const std::atomic<bool>& cancel,
                                                         const std::optional<platform::LinuxHomeFolders>& linux = std::nullopt);

// The macOS locations (below the home folder) of the developer-caches rows that may have a Linux
// counterpart: its fixed rows, the pip and Yarn caches and the JetBrains folder. The Linux user
// caches leave out the counterparts of these, which this category lists.
[[nodiscard]] std::vector<std::string_view> developer_cache_locations();

// The specs scan_chat_app_caches measures for this home folder (only apps whose folder exists).
[[nodiscard]] std::vector<CacheItemSpec> chat_app_cache_specs(const std::filesystem::path& home);

// "developer-caches": package-manager and build caches, the VS Code editors' caches and the
// JetBrains IDE caches, largest first (equal sizes: fixed, editor, JetBrains). With `linux`, also
// each fixed row's Linux counterpart (~/.cache/Homebrew, ~/.cache/go-build), the pip and Yarn
// caches a Mac lists as user caches, the editors' folders in ~/.config and the IDE folders of
// ~/.cache/JetBrains, each described with its Linux folder and keeping its row's default. The IDE
// folders are read through the scan's `listings`. Never fails. Blocking.
[[nodiscard]] std::vector<JunkItem> scan_developer_caches(const std::filesystem::path& home, const FolderListings& listings,
                                                          const safety::GuardContext& guard, const std::atomic<bool>& cancel,
                                                          const std::optional<platform::LinuxHomeFolders>& linux = std::nullopt);

}  // namespace brisklane::junk
