#pragma once  // src/apps/orphans.h: what applications that are gone left in the user's Library

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/system_roots.h"
#include "core/json.h"

namespace brisklane::apps {

struct OrphanedLeftover {
    std::string path;       // the exact bytes
    std::string name;       // the entry's file name, the exact bytes
    std::string bundle_id;  // the first three parts of the name, ASCII-lowercased
    std::uint64_t size = 0;
    std::string location;   // "Application Support", "Preferences" or "Caches"
};

// {"path","name","bundle_id","size","location"}; the path and the name in the wire form
// (core/wire_path.h).
void to_json(core::Json& out, const OrphanedLeftover& orphan);

// The identifier an entry name stands for: its first three dot-separated parts, lowercased, when
// the first is one of com, org, net, dev, app, edu, io, co, me (any ASCII case) and each is made
// of ASCII letters, digits, "-" and "_"; nothing otherwise. What follows the third part is not read.
[[nodiscard]] std::optional<std::string> orphan_candidate_id(std::string_view entry_name);

// Whether the candidate `id` counts as installed among `installed` (lowercased identifiers): equal,
// or one continues the other after a ".".
[[nodiscard]] bool is_installed_id(std::string_view id, const std::vector<std::string>& installed);

// The orphans of home/Library/{Application Support, Preferences, Caches}, largest first (equal sizes
// in discovery order), without Apple's and this product's own names, without what check_safe_path
// protects. Empty without a UTF-8 HOME. Lists the installed applications first (runs mdls per
// bundle). Blocking.
[[nodiscard]] std::vector<OrphanedLeftover> find_orphaned_leftovers(const SystemRoots& roots);

}  // namespace brisklane::apps
