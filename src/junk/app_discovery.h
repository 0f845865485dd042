#pragma once  // src/junk/app_discovery.h: the installed applications and the cache folders they own

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "junk/folder_listings.h"
#include "platform/linux_home_folders.h"

namespace brisklane::junk {

// The system's folder of applications; the per-user one is the home folder's "Applications".
inline constexpr std::string_view kApplicationsRoot = "/Applications";

// The identity of one installed application other than Apple's. The bundle's path is not kept.
struct DiscoveredApp {
    std::string name;        // display name, bundle name or file stem
    std::string bundle_id;   // empty when the bundle declares none
    std::string executable;  // main executable, or the file stem
    std::string bundle_stem; // "Foo" for Foo.app
};

struct AppDiscovery {
    std::vector<DiscoveredApp> apps;                   // bundles in path order, then desktop entries by id
    std::vector<std::string> owned_cache_names;        // ~/Library/Caches folders owned by non-excluded apps
    std::vector<std::string> linux_owned_cache_names;  // the same in the Linux cache folder
};

// Bundles directly in `applications_root` and in home/"Applications", and one folder level
// below them, sorted by path components without repeats; each read in parallel on the global
// pool. Then the applications of the desktop's .desktop files (discover_desktop_apps). Folders
// are read through the scan's `listings`. Never fails: what cannot be read is skipped. Blocking.
// The first form reads the Linux folders from the environment.
[[nodiscard]] AppDiscovery discover_installed_apps(const std::filesystem::path& home,
                                                   const std::filesystem::path& applications_root,
                                                   const FolderListings& listings);
[[nodiscard]] AppDiscovery discover_installed_apps(const std::filesystem::path& home,
                                                   const std::filesystem::path& applications_root,
                                                   const platform::LinuxHomeFolders& linux, const FolderListings& listings);

// The identity in bundle/Contents/Info.plist (XML or binary), or nothing when the file is missing,
// is not a property list with a dictionary at the top, or the bundle is Apple's.
[[nodiscard]] std::optional<DiscoveredApp> read_app_identity(const std::filesystem::path& bundle);

// Whether the identifier belongs to an application another category handles (chat apps, editors,
// browsers) or to this program; ASCII case ignored; an empty identifier matches nothing.
[[nodiscard]] bool is_excluded_bundle_id(std::string_view bundle_id);

// Folders of home/"Library/Caches" named like an application's identifier (ASCII case ignored;
// the later application wins a shared identifier), real folders only, no system-managed names:
// (name as spelled on disk, index into `apps`), sorted by name bytes, then index. Callers pass
// only applications whose identifier is not excluded. Blocking.
[[nodiscard]] std::vector<std::pair<std::string, std::size_t>> owned_cache_folders(const std::filesystem::path& home,
                                                                                   const std::vector<DiscoveredApp>& apps,
                                                                                   const FolderListings& listings);

}  // namespace brisklane::junk
