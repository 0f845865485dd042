/*
 * Lists entries in three of the user's Library folders whose names look like a bundle identifier
 * that no installed application accounts for. The installed identifiers are gathered once, then
 * each entry name is reduced to a three-part candidate and compared with them. Survivors are
 * measured, sorted by size and finally filtered through the path guard. Both sides of the
 * comparison are lowercased beforehand, because the comparison itself is case-sensitive.
 */
#include "apps/orphans.h"

#include <algorithm>
#include <array>
#include <set>

#include "apps/bundles.h"
#include "apps/inventory.h"
#include "core/file_names.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// The relative part must not start with "/", since joining an absolute path would replace the home
// folder. The array's order is the discovery order that breaks ties in size.
struct ScannedFolder {
    std::string_view relative;
    std::string_view label;
};
constexpr std::array<ScannedFolder, 3> kScannedFolders{{
    {"Library/Application Support", "Application Support"},
    {"Library/Preferences", "Preferences"},
    {"Library/Caches", "Caches"},
}};

constexpr std::array<std::string_view, 9> kFirstParts{"com", "org", "net", "dev", "app", "edu", "io", "co", "me"};

bool is_id_part(std::string_view part)
{
    return !part.empty() && std::ranges::all_of(part, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The dot requirement keeps "com.vendor.toolbox" from counting as a continuation of
// "com.vendor.tool".
bool continues_with_dot(std::string_view longer, std::string_view prefix)
{
    return longer.size() > prefix.size() && longer.starts_with(prefix) && longer[prefix.size()] == '.';
}

// Applications without an identifier add nothing here, so they cannot account for any entry.
std::vector<std::string> installed_ids(const SystemRoots& roots)
{
    std::vector<std::string> ids;
    for (const InstalledApp& app : list_installed_apps(roots))
        if (!app.bundle_id.empty())
            ids.push_back(core::ascii_lower(app.bundle_id));
    return ids;
}

}  // namespace

void to_json(core::Json& out, const OrphanedLeftover& o)
{
    out = core::Json::object();
    out["path"] = core::wire_path(o.path);
    out["name"] = core::wire_path(o.name);
    out["bundle_id"] = o.bundle_id;
    out["size"] = o.size;
    out["location"] = o.location;
}

std::optional<std::string> orphan_candidate_id(std::string_view name)
{
    std::array<std::string_view, 3> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto dot = name.find('.', start);
        // The first two parts must end in a dot; the third may run to the end of the name.
        // "com.vendor.tool.plist" gives "com.vendor.tool", "com.vendor" gives nothing, and
        // "com.vendor." fails later on its empty third part.
        if (dot == std::string_view::npos && i < 2)
            return std::nullopt;
        parts[i] = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        start = dot == std::string_view::npos ? name.size() : dot + 1;
    }
    const std::string first = core::ascii_lower(parts[0]);
    if (std::ranges::find(kFirstParts, first) == kFirstParts.end() || !std::ranges::all_of(parts, is_id_part))
        return std::nullopt;
    return core::ascii_lower(std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]));
}

bool is_installed_id(std::string_view id, const std::vector<std::string>& installed)
{
    return std::ranges::any_of(installed, [&](const std::string& other) {
        // Both directions count: the candidate "com.vendor.tool" is held by an installed
        // "com.vendor.tool.helper" as well as by an installed "com.vendor".
        return id == other || continues_with_dot(other, id) || continues_with_dot(id, other);
    });
}

std::vector<OrphanedLeftover> find_orphaned_leftovers(const SystemRoots& roots)
{
    const auto home = utf8_home();
    if (!home)
        return {};
    const std::vector<std::string> installed = installed_ids(roots);
    std::vector<OrphanedLeftover> orphans;
    std::set<std::string> recorded;
    for (const ScannedFolder& folder : kScannedFolders) {
        const fs::path dir = *home / folder.relative;
        for (const std::string& raw : core::list_names(dir)) {
            // Only the identifier comes from the lossy text; the path and name keep the raw bytes,
            // so the entry can still be found on disk. A replacement character within the first
            // three parts fails the identifier check.
            const auto id = orphan_candidate_id(core::lossy_utf8(raw));
            if (!id || id->starts_with("com.apple") || is_own_bundle_id(*id) || is_installed_id(*id, installed))
                continue;
            const fs::path path = dir / raw;
            if (!recorded.insert(path.native()).second)
                continue;
            orphans.push_back({path.native(), raw, *id, safety::path_reclaimable_size(path), std::string(folder.label)});
        }
    }
    std::ranges::stable_sort(orphans, std::greater<>(), &OrphanedLeftover::size);
    // A value from the guard means the path is protected, so it is dropped here, after measuring
    // and sorting; erasing keeps the order.
    std::erase_if(orphans, [](const OrphanedLeftover& o) { return safety::check_safe_path(o.path).has_value(); });
    return orphans;
}

}  // namespace brisklane::apps
