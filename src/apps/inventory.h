#pragma once  // src/apps/inventory.h: the installed applications, one record per bundle

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/system_roots.h"
#include "core/json.h"

namespace brisklane::apps {

// The paths are exact bytes; the JSON form writes them in the wire form (core/wire_path.h).
struct InstalledApp {
    std::string path;       // as the walk found it, not resolved
    std::string name;       // display name, bundle name, or the file name without its extension
    std::string bundle_id;  // empty when the bundle declares none
    std::optional<std::string> version;
    std::optional<std::string> icon_path;
    std::optional<std::string> icon_png;  // Base64 PNG; filled only where icons are shown
    std::uint64_t app_size = 0;           // allocated bytes, hard links once
    std::optional<std::int64_t> modified;  // the bundle's own time, Unix seconds; none before 1970
    std::uint64_t age_days = 0;
    std::optional<std::int64_t> last_used;  // Unix seconds, from Spotlight
    std::optional<std::uint64_t> days_since_used;
};

// Keys in declared order; "icon_png" is left out when there is no icon.
void to_json(core::Json& out, const InstalledApp& app);

// Bytes the tree at `bundle` occupies: allocated blocks x 512 of regular files (saturating), a
// file with several links counted the first time its (device, inode) is met in this bundle,
// links and other kinds 0, unreadable parts 0. The path itself is not followed. Blocking.
[[nodiscard]] std::uint64_t bundle_disk_size(const std::filesystem::path& bundle);

// The record of one bundle, or nothing when the last component does not end in ".app" written
// in lower case or the path is not a folder (links followed). `icon_png` stays empty. Runs mdls
// once. Blocking.
[[nodiscard]] std::optional<InstalledApp> read_app_info(const std::filesystem::path& bundle);

// Every bundle of the Applications folders and their direct subfolders, Apple's left out,
// sorted by the Unicode-lowercased name (stable, so equal names keep walk order). The bundles
// are read in parallel on the data-parallel pool. `icon_png` stays empty. Blocking.
[[nodiscard]] std::vector<InstalledApp> list_installed_apps(const SystemRoots& roots);

// Who a bundle of the Applications folders is: enough to tell whose a folder in the Library is.
struct AppIdentity {
    std::string path;
    std::string bundle_id;  // empty when the bundle declares none
    std::string name;       // as InstalledApp's
};

// The identity of every bundle the walk of list_installed_apps reads, Apple's included (their
// data is theirs as much as anyone's), without sizes, times or icons; in walk order. Blocking.
[[nodiscard]] std::vector<AppIdentity> installed_app_identities(const SystemRoots& roots);

// What the uninstaller view lists: list_installed_apps without the protected bundles, each with
// its icon. Blocking.
[[nodiscard]] std::vector<InstalledApp> installed_apps_with_icons(const SystemRoots& roots);

}  // namespace brisklane::apps
