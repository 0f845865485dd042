#pragma once  // src/apps/leftovers.h: what an application leaves in the Library folders, found by its identifier and name

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/inventory.h"
#include "apps/system_roots.h"
#include "core/json.h"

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
// least any identifier rule of the leftover search and the receipts accepts: a shorter one
// ("com", "com.vendor") is a prefix of other makers' and Apple's own entries.
[[nodiscard]] bool is_usable_bundle_id(std::string_view bundle_id);

// How a leftover was found. A match by the application's name alone is offered unticked: another
// program's folder can carry the same name by chance.
enum class LeftoverMatch { Identifier, Name };

// One leftover: {"path", "matched_by": "identifier" | "name", "selected"}, where `selected` says
// whether the review ticks it at first (identifier matches only) and the path is in the wire form
// (core/wire_path.h).
struct AppLeftover {
    std::string path;  // the exact bytes
    LeftoverMatch matched_by = LeftoverMatch::Identifier;
};
void to_json(core::Json& out, const AppLeftover& leftover);

// The leftovers of the application with identifier `bundle_id` and name `app_name`, sorted by
// path components without repeats. Identifier rules apply only to usable identifiers, in every
// folder; the application name applies in the user's folders and the shared support and cache
// folders. Never offered: Apple's own entries (com.apple and below), this product's own, an entry
// that one of `others` (the other installed applications) matches too, by its identifier or
// name or as its maker's folder, and the system locations' matches check_safe_path protects.
// An entry name that is not UTF-8 is matched by its text with U+FFFD for the stray bytes, and
// listed by its exact bytes. Empty without a UTF-8 HOME. Blocking.
[[nodiscard]] std::vector<AppLeftover> find_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                                          const std::vector<AppIdentity>& others,
                                                          const SystemRoots& roots);

// find_app_leftovers against every application installed in `roots` but this one (another
// identifier, or another name), without every path check_safe_path protects, as the review lists
// them. Blocking.
[[nodiscard]] std::vector<AppLeftover> unprotected_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                                                 const SystemRoots& roots);

// The applications of `roots` other than the one with `bundle_id` and `app_name`: those with
// another identifier (ASCII case ignored) or another name. Blocking.
[[nodiscard]] std::vector<AppIdentity> other_installed_apps(std::string_view bundle_id, std::string_view app_name,
                                                            const SystemRoots& roots);

// The saturating sum of path_reclaimable_size over `paths`; the paths are measured as given. Blocking.
[[nodiscard]] std::uint64_t leftovers_total_size(const std::vector<std::string>& paths);

}  // namespace brisklane::apps
