#pragma once  // src/apps/leftovers.h: what an application leaves in the Library folders, found by its identifier and name

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/system_roots.h"

namespace brisklane::apps {

// One searched folder. Where `by_id_only` holds, entries match only by the bundle identifier
// (launch-job property lists, helper tools and system preference files are named after it).
struct LeftoverDir {
    std::filesystem::path path;
    bool by_id_only = false;
};

// The user's eight folders inside home/Library, in search order: Application Support, Caches,
// Preferences, Saved Application State, Containers, Logs, HTTPStorages, WebKit.
[[nodiscard]] std::vector<std::filesystem::path> leftover_library_dirs(const std::filesystem::path& home);

// The seven launch and system locations, in search order: home/Library/LaunchAgents, then the
// system Library's LaunchAgents, LaunchDaemons, PrivilegedHelperTools, Application Support,
// Caches and Preferences; only Application Support and Caches are searched by name too.
[[nodiscard]] std::vector<LeftoverDir> leftover_launch_dirs(const std::filesystem::path& home, const SystemRoots& roots);

// The letters and digits of `text` (Unicode's, see is_unicode_alphanumeric) in order, with only
// the ASCII capitals lowered.
[[nodiscard]] std::string match_key(std::string_view text);

// Whether the entry `entry` belongs to the application with identifier `bundle_id` and name
// `app_name`: by the identifier (equal, or followed by ".", "-" or "_", or the same match key;
// ASCII case ignored) when it is not empty, or by the name when its match key is longer than
// 3 bytes (the entry's stem has the same match key).
[[nodiscard]] bool leftover_name_matches(std::string_view entry, std::string_view bundle_id, std::string_view app_name);

// Whether `bundle_id` has at least three non-empty parts between dots (com.vendor.tool), the
// least a search of the shared system folders and the receipts accepts.
[[nodiscard]] bool is_usable_bundle_id(std::string_view bundle_id);

// The leftovers of one application as path texts (lossy UTF-8), sorted by path components
// without repeats; the system locations' matches only where check_safe_path allows them, and
// nothing named after this product's own identifier. Empty without a UTF-8 HOME. Blocking.
[[nodiscard]] std::vector<std::string> find_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                                          const SystemRoots& roots);

// find_app_leftovers without every path check_safe_path protects, as the review lists them. Blocking.
[[nodiscard]] std::vector<std::string> unprotected_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                                                 const SystemRoots& roots);

// The saturating sum of path_reclaimable_size over `paths`; the paths are measured as given. Blocking.
[[nodiscard]] std::uint64_t leftovers_total_size(const std::vector<std::string>& paths);

}  // namespace brisklane::apps
