#include "safety/duplicate_registry.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "core/errcode.h"
#include "safety/path_guard.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

// The spelling-independent form of a path: lexically normal, its parent folder resolved through
// symbolic links, so "/a//b.jpg", "/a/./b.jpg" and "/link-to-a/b.jpg" all name one member.
std::string comparison_key(const std::string& text)
{
    const fs::path normal = normalize_path(text);
    if (auto real = resolve_real_path(normal))
        return real->native();
    return normal.native();
}

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity_of(const std::string& text)
{
    struct stat st {};
    if (::lstat(text.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

bool exists(const std::string& text)
{
    struct stat st {};
    return ::stat(text.c_str(), &st) == 0;
}

// The listed paths by key and, for those that exist, by file identity: on a file system that
// ignores case or normalisation, differently spelled names of one file share the identity.
struct ListedSet {
    std::set<std::string> keys;
    std::set<Identity> identities;

    bool contains(const std::string& member) const
    {
        if (keys.contains(comparison_key(member)))
            return true;
        const auto identity = identity_of(member);
        return identity && identities.contains(*identity);
    }
};

ListedSet listed_set(std::span<const std::string> paths)
{
    ListedSet set;
    for (const auto& path : paths) {
        set.keys.insert(comparison_key(path));
        if (const auto identity = identity_of(path))
            set.identities.insert(*identity);
    }
    return set;
}

// The member to name when removing `listed` would leave `group` without a copy, else nothing.
std::optional<std::string> refusal_for(const DuplicateGroupMembers& group, const ListedSet& listed)
{
    std::vector<bool> is_listed;
    std::size_t listed_count = 0;
    for (const auto& member : group) {
        is_listed.push_back(listed.contains(member));
        listed_count += is_listed.back() ? 1 : 0;
    }
    if (listed_count == 0)
        return std::nullopt;
    if (listed_count == group.size())
        return group.front();

    bool any_exists = false;
    for (const auto& member : group)
        if ((any_exists = exists(member)))
            break;
    if (!any_exists)
        return std::nullopt;  // a stale group: nothing of it is left to protect
    for (std::size_t i = 0; i < group.size(); ++i)
        if (!is_listed[i] && exists(group[i]))
            return std::nullopt;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (is_listed[i])
            return group[i];
    return std::nullopt;
}

}  // namespace

void DuplicateRegistry::record(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups)
{
    const std::lock_guard lock(mutex_);
    if (!groups_)
        groups_.emplace();
    (*groups_)[source] = std::move(groups);
}

std::optional<std::string> DuplicateRegistry::would_remove_last_copy(std::span<const std::string> paths) const
{
    if (paths.empty())
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    // Resolving every listed path costs a real-path lookup each; with no group recorded there is
    // nothing to compare them with.
    if (!groups_)
        return std::nullopt;
    const ListedSet listed = listed_set(paths);
    for (const auto& [source, groups] : *groups_)
        for (const auto& group : groups)
            if (auto named = refusal_for(group, listed))
                return core::refuse_last_copy_error(*named);
    return std::nullopt;
}

DuplicateRegistry& duplicate_groups()
{
    static DuplicateRegistry registry;
    return registry;
}

void record_duplicate_groups(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups)
{
    duplicate_groups().record(source, std::move(groups));
}

std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths)
{
    return duplicate_groups().would_remove_last_copy(paths);
}

}  // namespace brisklane::safety
