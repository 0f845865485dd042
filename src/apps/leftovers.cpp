/*
 * Finds what an application left in the Library folders by comparing entry names with its
 * identifier and name. An entry that matches is still dropped when is_own_bundle_id accepts it,
 * when another installed application could own it, or when it lies in a system folder and the path
 * guard refuses it. The other applications must be gathered before the search, because only those
 * passed in can claim an entry. The unprotected variant runs these steps in order and then applies
 * the path guard to the whole result.
 */
#include "apps/leftovers.h"

#include <algorithm>
#include <map>
#include <optional>

#include "apps/bundles.h"
#include "core/byte_sum.h"
#include "core/file_names.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// Both strings must already be lowercased, and equality is not a match. Testing the character
// after the identifier keeps com.vendor.tool from matching com.vendor.toolbox; the size test comes
// first so that this character exists.
bool id_prefix_match(std::string_view lowered_entry, std::string_view lowered_id, std::string_view followers)
{
    return lowered_entry.size() > lowered_id.size() && lowered_entry.starts_with(lowered_id)
        && followers.find(lowered_entry[lowered_id.size()]) != std::string_view::npos;
}

std::string_view without_suffix(std::string_view text, std::string_view suffix)
{
    return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

// The non-empty parts of an identifier between dots.
std::vector<std::string_view> id_parts(std::string_view bundle_id)
{
    std::vector<std::string_view> parts;
    // After the last dot `find` gives npos, which min turns into the end of the text; `start` then
    // passes the size and the loop stops. Empty parts are skipped, so com..tool gives com and
    // tool.
    for (std::size_t start = 0; start <= bundle_id.size();) {
        const auto dot = std::min(bundle_id.find('.', start), bundle_id.size());
        if (dot > start)
            parts.push_back(bundle_id.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// Goes from strict to loose: equal but for ASCII case, the identifier followed by a separator,
// then equal letters and digits. For com.vendor.tool this accepts com.vendor.tool.helper by the
// second test and com-vendor-tool by the third.
bool identifier_matches(std::string_view entry, std::string_view bundle_id)
{
    const std::string lowered_entry = core::ascii_lower(entry);
    const std::string lowered_id = core::ascii_lower(bundle_id);
    return lowered_entry == lowered_id || id_prefix_match(lowered_entry, lowered_id, ".-_")
        || match_key(entry) == match_key(bundle_id);
}

// The size is in UTF-8 bytes of the key, so a name such as "Abc" never matches: one that short
// would too easily hit an unrelated folder. Only the entry loses its extension, not the
// application's name.
bool name_matches(std::string_view entry, std::string_view app_name)
{
    const std::string name_key = match_key(app_name);
    return name_key.size() > 3 && match_key(core::name_stem(entry)) == name_key;
}

// Launch jobs, helper tools and system preference files are named after the identifier, with
// ".plist" or further parts after it.
bool launch_entry_matches(std::string_view lowered_entry, std::string_view bundle_id)
{
    const std::string id = core::ascii_lower(bundle_id);
    const std::string_view stem = without_suffix(lowered_entry, ".plist");
    // Narrower than identifier_matches: only a dot may follow, and keys are not compared.
    // com.vendor.tool owns com.vendor.tool.helper.plist but not com.vendor.tool-helper.plist.
    return stem == id || id_prefix_match(stem, id, ".");
}

// How `entry` of a folder belongs to the application, if it does. Apple's entries never do.
std::optional<LeftoverMatch> entry_match(std::string_view entry, bool by_id_only, std::string_view bundle_id,
                                         std::string_view app_name)
{
    const std::string lowered = core::ascii_lower(entry);
    if (is_apple_bundle_id(lowered))
        return std::nullopt;
    // An identifier of fewer than three parts, such as com.vendor, is too general to match by.
    // Such an application can then match by name only, and not at all in folders searched by
    // identifier.
    const bool usable = is_usable_bundle_id(bundle_id);
    if (by_id_only)
        return usable && launch_entry_matches(lowered, bundle_id) ? std::optional(LeftoverMatch::Identifier) : std::nullopt;
    // Tried before the name, so an entry that matches both ways is reported as an identifier
    // match, which to_json marks as selected.
    if (usable && identifier_matches(entry, bundle_id))
        return LeftoverMatch::Identifier;
    if (name_matches(entry, app_name))
        return LeftoverMatch::Name;
    return std::nullopt;
}

// The maker's part of an application's identity: the second part of its identifier (google of
// com.google.Chrome) and the first word of its name (Google of "Google Chrome"). A folder named
// so holds the data of all of that maker's applications.
bool is_makers_folder(std::string_view entry, const AppIdentity& app)
{
    const std::string key = match_key(core::name_stem(entry));
    // An entry without letters or digits has an empty key, which would equal the key of an empty
    // name below.
    if (key.empty())
        return false;
    // Index 1 exists because a usable identifier has at least three parts.
    if (is_usable_bundle_id(app.bundle_id) && match_key(id_parts(app.bundle_id)[1]) == key)
        return true;
    const std::string_view name = core::trim_white_space(app.name);
    // For a name of one word find_first_of gives npos, and substr then takes the whole name.
    return match_key(name.substr(0, name.find_first_of(" \t"))) == key;
}

bool continues_id(std::string_view longer, std::string_view prefix)
{
    return id_prefix_match(core::ascii_lower(longer), core::ascii_lower(prefix), ".");
}

// Whether another installed application could own `entry` as well. An identifier match of ours
// yields to another application only when that one's identifier is not a mere parent of ours
// (com.vendor.tool.pro owns com.vendor.tool.pro.plist, although com.vendor.tool matches it too).
bool claimed_by_other(std::string_view entry, bool by_id_only, std::string_view bundle_id, LeftoverMatch ours,
                      const std::vector<AppIdentity>& others)
{
    return std::ranges::any_of(others, [&](const AppIdentity& other) {
        // The other identifier is a parent of ours, so its prefix match says nothing about who
        // owns the entry. This passes over its name and maker tests too.
        if (ours == LeftoverMatch::Identifier && continues_id(bundle_id, other.bundle_id))
            return false;
        // When we are com.vendor.tool and com.vendor.tool.pro is installed as well,
        // com.vendor.tool.pro.plist matches both and is left to the other. Maker folders matter
        // only where names count.
        return entry_match(entry, by_id_only, other.bundle_id, other.name).has_value()
            || (!by_id_only && is_makers_folder(entry, other));
    });
}

}  // namespace

std::vector<fs::path> leftover_library_dirs(const fs::path& home)
{
    const fs::path library = home / "Library";
    return {library / "Application Support", library / "Caches", library / "Preferences",
        library / "Saved Application State", library / "Containers", library / "Logs", library / "HTTPStorages",
        library / "WebKit"};
}

// The flag marks folders where only the identifier counts. The first folder lies in the home, yet
// find_app_leftovers treats the whole list as system folders and asks the path guard about each
// match.
std::vector<LeftoverDir> leftover_launch_dirs(const fs::path& home, const SystemRoots& roots)
{
    return {{home / "Library/LaunchAgents", true}, {roots.library / "LaunchAgents", true},
        {roots.library / "LaunchDaemons", true}, {roots.library / "PrivilegedHelperTools", true},
        {roots.library / "Application Support", false}, {roots.library / "Caches", false},
        {roots.library / "Preferences", true}};
}

// Only ASCII capitals are lowered: "My App-2" becomes "myapp2", while an accented capital stays as
// it is.
std::string match_key(std::string_view text)
{
    std::string key;
    for (const char32_t c : core::utf8_code_points(text)) {
        if (!core::is_unicode_alphanumeric(c))
            continue;
        core::append_utf8(key, c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    }
    return key;
}

// Looser than entry_match: an identifier of one or two parts is enough, and Apple's entries are
// not excluded. An empty identifier is kept out because its empty key would equal that of an entry
// without letters or digits.
bool leftover_name_matches(std::string_view entry, std::string_view bundle_id, std::string_view app_name)
{
    return (!bundle_id.empty() && identifier_matches(entry, bundle_id)) || name_matches(entry, app_name);
}

bool is_usable_bundle_id(std::string_view bundle_id)
{
    return id_parts(bundle_id).size() >= 3;
}

void to_json(core::Json& out, const AppLeftover& leftover)
{
    const bool by_identifier = leftover.matched_by == LeftoverMatch::Identifier;
    out = core::Json::object();
    out["path"] = core::wire_path(leftover.path);
    out["matched_by"] = by_identifier ? "identifier" : "name";
    // A name alone is weaker evidence than an identifier, so name matches start out unselected.
    out["selected"] = by_identifier;
}

std::vector<AppLeftover> find_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                            const std::vector<AppIdentity>& others, const SystemRoots& roots)
{
    const auto home = utf8_home();
    if (!home)
        return {};
    // Keyed by path, so the result is sorted and holds each path once; if two searches reach the
    // same path, the first match stays.
    std::map<fs::path, LeftoverMatch> found;
    const auto search = [&](const LeftoverDir& dir, bool system) {
        for (const std::string& raw : core::list_names(dir.path)) {
            // Matching needs valid UTF-8, but the paths below are built from the raw bytes, so a
            // name with invalid bytes still leads to the real file.
            const std::string name = core::lossy_utf8(raw);
            const auto match = entry_match(name, dir.by_id_only, bundle_id, app_name);
            if (!match || is_own_bundle_id(name) || claimed_by_other(name, dir.by_id_only, bundle_id, *match, others))
                continue;
            if (system && safety::check_safe_path(dir.path / raw))
                continue;
            found.emplace(dir.path / raw, *match);
        }
    };
    for (const fs::path& dir : leftover_library_dirs(*home))
        search({dir, false}, false);
    for (const LeftoverDir& dir : leftover_launch_dirs(*home, roots))
        search(dir, true);
    std::vector<AppLeftover> leftovers;
    for (const auto& [path, match] : found)
        leftovers.push_back({path.native(), match});
    return leftovers;
}

std::vector<AppIdentity> other_installed_apps(std::string_view bundle_id, std::string_view app_name,
                                              const SystemRoots& roots)
{
    std::vector<AppIdentity> others = installed_app_identities(roots);
    // The application must not stay among the others: it would claim each of its own leftovers and
    // the search would find nothing. Identifier and name must both agree, so a copy under another
    // name remains a rival.
    std::erase_if(others, [&](const AppIdentity& app) {
        return core::equals_ascii_ci(app.bundle_id, bundle_id) && app.name == app_name;
    });
    return others;
}

std::vector<AppLeftover> unprotected_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                                   const SystemRoots& roots)
{
    std::vector<AppLeftover> leftovers =
        find_app_leftovers(bundle_id, app_name, other_installed_apps(bundle_id, app_name, roots), roots);
    // The search asks the guard only about system folders; this covers the matches in the home as
    // well.
    std::erase_if(leftovers, [](const AppLeftover& leftover) { return safety::check_safe_path(leftover.path).has_value(); });
    return leftovers;
}

// The sum saturates, so a total too large for 64 bits stays at the maximum instead of wrapping to
// a small one.
std::uint64_t leftovers_total_size(const std::vector<std::string>& paths)
{
    return core::saturating_sum(paths, [](const std::string& path) { return safety::path_reclaimable_size(path); });
}

}  // namespace brisklane::apps
