#include "safety/duplicate_registry.h"

#include <sys/stat.h>

#include <algorithm>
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

// A member still holds the bytes its scan compared: it exists and, when the scan recorded what it
// saw, it is the same file with the same size and time. A copy replaced or rewritten since then
// may hold anything, so it protects nothing.
bool still_a_copy(const RegisteredMember& member)
{
    if (!member.identity)
        return exists(member.path);
    return current_identity(member.path) == member.identity;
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
std::optional<std::string> refusal_for(const std::vector<RegisteredMember>& group, const ListedSet& listed)
{
    std::vector<bool> is_listed;
    std::size_t listed_count = 0;
    for (const auto& member : group) {
        is_listed.push_back(listed.contains(member.path));
        listed_count += is_listed.back() ? 1 : 0;
    }
    if (listed_count == 0)
        return std::nullopt;
    if (listed_count == group.size())
        return group.front().path;

    bool any_exists = false;
    for (const auto& member : group)
        if ((any_exists = exists(member.path)))
            break;
    if (!any_exists)
        return std::nullopt;  // a stale group: nothing of it is left to protect
    for (std::size_t i = 0; i < group.size(); ++i)
        if (!is_listed[i] && still_a_copy(group[i]))
            return std::nullopt;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (is_listed[i])
            return group[i].path;
    return std::nullopt;
}

bool holds_listed(const RegisteredGroup& group, const ListedSet& listed)
{
    return std::any_of(group.members.begin(), group.members.end(),
                       [&listed](const RegisteredMember& m) { return listed.contains(m.path); });
}

}  // namespace

std::optional<FileIdentity> current_identity(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{.size = static_cast<std::uint64_t>(st.st_size),
                        .modified = st.st_mtim.tv_sec < 0 ? std::nullopt : std::optional<std::int64_t>(st.st_mtim.tv_sec),
                        .device = static_cast<std::uint64_t>(st.st_dev),
                        .inode = static_cast<std::uint64_t>(st.st_ino)};
}

void DuplicateRegistry::record(DuplicateGroupSource source, std::vector<RegisteredGroup> groups)
{
    const std::lock_guard lock(mutex_);
    if (!groups_)
        groups_.emplace();
    if (groups.empty())
        groups_->erase(source);
    else
        (*groups_)[source] = std::move(groups);
}

void DuplicateRegistry::record(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups)
{
    std::vector<RegisteredGroup> registered;
    registered.reserve(groups.size());
    for (auto& paths : groups) {
        RegisteredGroup group;
        for (auto& path : paths)
            group.members.push_back(RegisteredMember{.path = std::move(path), .identity = std::nullopt});
        registered.push_back(std::move(group));
    }
    record(source, std::move(registered));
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
            if (auto named = refusal_for(group.members, listed))
                return core::refuse_last_copy_error(*named);
    return std::nullopt;
}

std::optional<std::string> DuplicateRegistry::first_changed_member(std::span<const std::string> paths) const
{
    for (const auto& path : paths) {
        const ListedSet listed = listed_set(std::span(&path, 1));
        const std::lock_guard lock(mutex_);
        if (!groups_)
            return std::nullopt;
        for (const auto& [source, groups] : *groups_)
            for (const auto& group : groups)
                for (const auto& member : group.members)
                    if (member.identity && listed.contains(member.path) && current_identity(path) != member.identity)
                        return path;
    }
    return std::nullopt;
}

std::vector<RegisteredGroup> DuplicateRegistry::unverified_groups(std::span<const std::string> paths) const
{
    std::vector<RegisteredGroup> found;
    if (paths.empty())
        return found;
    const ListedSet listed = listed_set(paths);
    const std::lock_guard lock(mutex_);
    if (!groups_)
        return found;
    for (const auto& [source, groups] : *groups_)
        for (const auto& group : groups)
            if (!group.verified && holds_listed(group, listed))
                found.push_back(group);
    return found;
}

DuplicateRegistry& duplicate_groups()
{
    static DuplicateRegistry registry;
    return registry;
}

void record_compared_groups(DuplicateGroupSource source, std::vector<RegisteredGroup> groups)
{
    duplicate_groups().record(source, std::move(groups));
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
