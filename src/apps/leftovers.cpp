#include "apps/leftovers.h"

#include <algorithm>
#include <set>

#include "apps/bundles.h"
#include "core/byte_sum.h"
#include "core/file_names.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

bool id_prefix_match(std::string_view lowered_entry, std::string_view lowered_id, std::string_view followers)
{
    return lowered_entry.size() > lowered_id.size() && lowered_entry.starts_with(lowered_id)
        && followers.find(lowered_entry[lowered_id.size()]) != std::string_view::npos;
}

std::string_view without_suffix(std::string_view text, std::string_view suffix)
{
    return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

bool system_entry_matches(std::string_view entry, const LeftoverDir& dir, std::string_view bundle_id,
                          std::string_view app_name)
{
    const std::string lowered = core::ascii_lower(entry);
    if (is_apple_bundle_id(lowered))
        return false;
    const bool usable = is_usable_bundle_id(bundle_id);
    if (!dir.by_id_only)
        return leftover_name_matches(entry, usable ? bundle_id : std::string_view(), app_name);
    if (!usable)
        return false;
    const std::string id = core::ascii_lower(bundle_id);
    const std::string_view stem = without_suffix(lowered, ".plist");
    return stem == id || id_prefix_match(stem, id, ".");
}

}  // namespace

std::vector<fs::path> leftover_library_dirs(const fs::path& home)
{
    const fs::path library = home / "Library";
    return {library / "Application Support", library / "Caches", library / "Preferences",
        library / "Saved Application State", library / "Containers", library / "Logs", library / "HTTPStorages",
        library / "WebKit"};
}

std::vector<LeftoverDir> leftover_launch_dirs(const fs::path& home, const SystemRoots& roots)
{
    return {{home / "Library/LaunchAgents", true}, {roots.library / "LaunchAgents", true},
        {roots.library / "LaunchDaemons", true}, {roots.library / "PrivilegedHelperTools", true},
        {roots.library / "Application Support", false}, {roots.library / "Caches", false},
        {roots.library / "Preferences", true}};
}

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

bool leftover_name_matches(std::string_view entry, std::string_view bundle_id, std::string_view app_name)
{
    if (!bundle_id.empty()) {
        const std::string lowered_entry = core::ascii_lower(entry);
        const std::string lowered_id = core::ascii_lower(bundle_id);
        if (lowered_entry == lowered_id || id_prefix_match(lowered_entry, lowered_id, ".-_"))
            return true;
        if (match_key(entry) == match_key(bundle_id))
            return true;
    }
    const std::string name_key = match_key(app_name);
    return name_key.size() > 3 && match_key(core::name_stem(entry)) == name_key;
}

bool is_usable_bundle_id(std::string_view bundle_id)
{
    int parts = 0;
    for (std::size_t start = 0; start <= bundle_id.size();) {
        const auto dot = std::min(bundle_id.find('.', start), bundle_id.size());
        if (dot > start)
            ++parts;
        start = dot + 1;
    }
    return parts >= 3;
}

std::vector<std::string> find_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                            const SystemRoots& roots)
{
    const auto home = utf8_home();
    if (!home)
        return {};
    std::set<fs::path> found;
    for (const fs::path& dir : leftover_library_dirs(*home))
        for (const std::string& name : core::list_names(dir))
            if (leftover_name_matches(core::lossy_utf8(name), bundle_id, app_name))
                found.insert(dir / name);
    for (const LeftoverDir& dir : leftover_launch_dirs(*home, roots))
        for (const std::string& name : core::list_names(dir.path))
            if (system_entry_matches(core::lossy_utf8(name), dir, bundle_id, app_name)
                && !safety::check_safe_path(dir.path / name))
                found.insert(dir.path / name);

    std::vector<std::string> texts;
    for (const fs::path& path : found)
        if (!is_own_bundle_id(core::path_text(path.filename())))
            texts.push_back(core::path_text(path));
    return texts;
}

std::vector<std::string> unprotected_app_leftovers(std::string_view bundle_id, std::string_view app_name,
                                                   const SystemRoots& roots)
{
    std::vector<std::string> paths = find_app_leftovers(bundle_id, app_name, roots);
    std::erase_if(paths, [](const std::string& path) { return safety::check_safe_path(path).has_value(); });
    return paths;
}

std::uint64_t leftovers_total_size(const std::vector<std::string>& paths)
{
    return core::saturating_sum(paths, [](const std::string& path) { return safety::path_reclaimable_size(path); });
}

}  // namespace brisklane::apps
