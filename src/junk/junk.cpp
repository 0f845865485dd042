#include "junk/junk.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include <tbb/parallel_for.h>

#include "safety/path_guard.h"
#include "core/text.h"
#include "core/wire_path.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

struct CategoryName {
    std::string_view id;
    std::string_view label;
};

// In the declaration order of JunkCategoryId.
constexpr std::array<CategoryName, 21> kCategoryNames{{
    {"user-caches", "User Caches"},
    {"user-logs", "User Logs"},
    {"download-junk", "Old Installers"},
    {"language-packs", "Language Packs"},
    {"xcode-junk", "Xcode Junk"},
    {"ios-backups", "iOS Device Backups"},
    {"browser-caches", "Browser Caches"},
    {"mail-downloads", "Mail Downloads"},
    {"docker-junk", "Docker"},
    {"node-junk", "Node.js"},
    {"xcode-dev-junk", "Xcode"},
    {"python-junk", "Python"},
    {"homebrew-junk", "Homebrew"},
    {"rust-junk", "Build Artifacts"},
    {"old-large-folders", "Old Large Folders"},
    {"trash", "Trash"},
    {"large-downloads", "Large Downloaded Files"},
    {"empty-items", "Empty Files & Folders"},
    {"developer-caches", "Developer Tool Caches"},
    {"app-caches", "Chat App Caches"},
    {"installed-app-caches", "App Caches"},
}};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The row's path is usually one of its targets (an app's largest cache folder, the first Trash
// folder); each judgement resolves the path on disk, so it is made once.
bool is_removable(const JunkItem& item, const safety::GuardContext& guard)
{
    if (safety::judge_path(item.path, guard).reason)
        return false;
    for (const fs::path& target : item.targets)
        if (target != item.path && safety::judge_path(target, guard).reason)
            return false;
    return true;
}

// The first form met of each file (device and inode), so that every later spelling of it compares
// as that one: a bind mount shows one folder at two paths that no link resolution joins.
using FirstForms = std::map<std::pair<dev_t, ino_t>, std::string>;

// A path's form for comparing: "." and ".." folded, no trailing separator, and with `form`
// Resolved the links of its parent followed as far as it exists and an existing file given the
// form `firsts` first recorded for it. The last component stays as it is: removing a link
// removes the link, so a link is its own place and never the place it leads to.
std::string comparable(const fs::path& path, PathForm form, FirstForms& firsts)
{
    const std::optional<fs::path> resolved = form == PathForm::Resolved ? safety::resolve_real_path(path) : std::nullopt;
    std::string text = resolved.value_or(path).lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    struct stat st {};
    if (form == PathForm::Resolved && ::lstat(text.c_str(), &st) == 0)
        return firsts.try_emplace({st.st_dev, st.st_ino}, std::move(text)).first->second;
    return text;
}

using PathOwners = std::unordered_map<std::string, std::size_t>;

// Whether some proper ancestor of `path` (in comparable form) is a key of `owners`.
bool has_listed_ancestor(std::string_view path, const PathOwners& owners)
{
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0; slash = path.rfind('/', slash - 1))
        if (owners.contains(std::string(path.substr(0, slash))))
            return true;
    return path.size() > 1 && path.starts_with('/') && owners.contains("/");
}

core::Json item_json(const JunkItem& item)
{
    core::Json out = {{"path", core::wire_path(item.path)},
                      {"name", core::wire_path(item.name)},
                      {"size", item.size},
                      {"description", item.description},
                      {"safe_default", item.safe_default}};
    if (!item.targets.empty()) {
        core::Json targets = core::Json::array();
        for (const fs::path& target : item.targets)
            targets.push_back(core::wire_path(target));
        out["targets"] = std::move(targets);
    }
    if (item.running)
        out["running"] = true;
    return out;
}

}  // namespace

std::string_view category_id_text(JunkCategoryId id) { return kCategoryNames.at(static_cast<std::size_t>(id)).id; }

std::string_view category_label(JunkCategoryId id) { return kCategoryNames.at(static_cast<std::size_t>(id)).label; }

std::uint64_t total_item_size(const std::vector<JunkItem>& items)
{
    std::uint64_t total = 0;
    for (const JunkItem& item : items)
        total = saturating_add(total, item.size);
    return total;
}

JunkCategory new_junk_category(JunkCategoryId id, std::string_view label, std::string_view description, bool safe_default,
                               std::vector<JunkItem> items)
{
    const auto user_list = safety::user_protected_paths();  // once for all items, not once per item
    std::erase_if(items, [&](const JunkItem& item) { return safety::is_user_protected(item.path, user_list); });
    JunkCategory category{.id = id,
                          .label = std::string(label),
                          .description = std::string(description),
                          .total_size = total_item_size(items),
                          .safe_default = safe_default,
                          .items = std::move(items)};
    return category;
}

std::string file_name_of(const fs::path& path)
{
    // The last element that names something: "a/." and "a/" both name "a".
    fs::path last;
    for (const fs::path& element : path.relative_path())
        if (!element.empty() && element != ".")
            last = element;
    if (last.empty() || last == "..")
        return path.native();
    return last.native();
}

std::string file_name_lossy(const fs::path& path) { return core::lossy_utf8(file_name_of(path)); }

std::vector<std::string> junk_item_target_paths(const JunkItem& item)
{
    std::vector<std::string> paths;
    if (item.targets.empty()) {
        paths.push_back(item.path.native());
        return paths;
    }
    for (const fs::path& target : item.targets)
        paths.push_back(target.native());
    return paths;
}

std::vector<JunkCategory> retain_removable_items(std::vector<JunkCategory> categories)
{
    // Every judgement resolves its path on disk, so the items of all categories are judged at
    // once on the global pool, against one reading of the guard's context.
    const safety::GuardContext guard = safety::read_guard_context();
    std::vector<std::pair<std::size_t, std::size_t>> items;  // (category, item)
    for (std::size_t c = 0; c < categories.size(); ++c)
        for (std::size_t i = 0; i < categories[c].items.size(); ++i)
            items.emplace_back(c, i);
    std::vector<char> removable(items.size());
    tbb::parallel_for(std::size_t{0}, items.size(), [&](std::size_t k) {
        removable[k] = is_removable(categories[items[k].first].items[items[k].second], guard);
    });

    std::size_t k = 0;
    for (JunkCategory& category : categories) {
        std::vector<JunkItem> kept;
        for (JunkItem& item : category.items)
            if (removable[k++])
                kept.push_back(std::move(item));
        if (kept.size() != category.items.size())
            category.total_size = total_item_size(kept);
        category.items = std::move(kept);
    }
    return categories;
}

std::vector<JunkCategory> drop_covered_items(std::vector<JunkCategory> categories, PathForm form)
{
    // Each item's removal paths in comparable form (worked out once: the resolved form reads the
    // disk), and each path with the position (in reply order) of the first item listing it.
    std::vector<std::vector<std::string>> forms;
    PathOwners first_owner;
    FirstForms firsts;
    for (const JunkCategory& category : categories)
        for (const JunkItem& item : category.items) {
            std::vector<std::string>& own = forms.emplace_back();
            for (const std::string& path : junk_item_target_paths(item)) {
                own.push_back(comparable(path, form, firsts));
                first_owner.emplace(own.back(), forms.size() - 1);
            }
        }

    // An item stays when one of its paths is listed by it first and lies inside no listed path.
    const auto stays = [&](std::size_t position) {
        return std::ranges::any_of(forms[position], [&](const std::string& path) {
            return first_owner.at(path) == position && !has_listed_ancestor(path, first_owner);
        });
    };
    std::size_t position = 0;
    for (JunkCategory& category : categories) {
        std::vector<JunkItem> kept;
        for (JunkItem& item : category.items)
            if (stays(position++))
                kept.push_back(std::move(item));
        if (kept.size() != category.items.size())
            category.total_size = total_item_size(kept);
        category.items = std::move(kept);
    }
    return categories;
}

core::Json junk_categories_json(const std::vector<JunkCategory>& categories)
{
    core::Json out = core::Json::array();
    for (const JunkCategory& category : categories) {
        core::Json items = core::Json::array();
        for (const JunkItem& item : category.items)
            items.push_back(item_json(item));
        out.push_back({{"id", category_id_text(category.id)},
                       {"label", category.label},
                       {"description", category.description},
                       {"total_size", category.total_size},
                       {"safe_default", category.safe_default},
                       {"items", std::move(items)}});
    }
    return out;
}

}  // namespace brisklane::junk
