#pragma once  // src/junk/app_caches.h: one row of rebuildable caches per installed application

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "junk/app_discovery.h"
#include "junk/cache_bases.h"
#include "junk/folder_listings.h"
#include "junk/junk.h"
#include "platform/linux_home_folders.h"
#include "safety/path_guard.h"

namespace brisklane::junk {

// Lower-cased names of the running processes: the "comm" files of the numeric folders of
// `proc_root` where that folder exists (Linux), otherwise the `ps` tool when the tool table has
// it. Empty when neither can be read.
[[nodiscard]] std::unordered_set<std::string> running_process_names(const std::filesystem::path& proc_root = "/proc");

// The ASCII letters and digits of `text`, letters lower-cased: "Visual Studio Code" gives
// "visualstudiocode".
[[nodiscard]] std::string normalize_app_key(std::string_view text);

// The executable, lower-cased, is in `running`, or is at least 16 bytes long and starts with a
// name of `running` that is at least 15 bytes long.
[[nodiscard]] bool is_app_running(std::string_view executable, const std::unordered_set<std::string>& running);

// A cache folder of one application with its measured size.
struct SizedCacheCandidate {
    std::filesystem::path path;
    std::string label;  // "Cache", "Code Cache", ..., "Caches"
    std::uint64_t size = 0;
    std::string linux_folder;  // "~/.config", "~/.cache" for a Linux folder; empty on a Mac's
};

// The application's row: largest candidate as path, all candidates as targets, labels joined,
// then " in " and the Linux folders the candidates lie in, when any do.
[[nodiscard]] JunkItem build_app_cache_item(const DiscoveredApp& app, std::vector<SizedCacheCandidate> candidates,
                                            bool running);

// "installed-app-caches": Chromium-style caches in each eligible application's Application Support
// folder and its owned ~/Library/Caches folders, and with `linux` the same in the Linux
// configuration folder and the owned folders of the Linux cache folder; one row per application,
// largest first (equal sizes by name). A cache folder `bases` refuses owns nothing. Empty when
// `cancel` rose before the rows were built. Folders are read through the scan's `listings` and
// candidates judged with its `guard`. Never fails. Blocking.
[[nodiscard]] std::vector<JunkItem> scan_electron_app_caches(
    const std::filesystem::path& home, const std::vector<DiscoveredApp>& apps,
    const std::unordered_set<std::string>& running, const FolderListings& listings, const safety::GuardContext& guard,
    const std::atomic<bool>& cancel, const std::optional<platform::LinuxHomeFolders>& linux = std::nullopt,
    const CacheBases& bases = {});

}  // namespace brisklane::junk
