#include "safety/duplicate_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>
#include <utility>

#include "core/errcode.h"
#include "safety/path_guard.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecondNs = 1'000'000'000;

std::int64_t ns_of(const struct statx_timestamp& t)
{
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(t.tv_sec, kSecondNs, &ns) || __builtin_add_overflow(ns, std::int64_t{t.tv_nsec}, &ns))
        return t.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return ns;
}

std::int64_t wall_clock_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
}

std::optional<struct statx> status_of(int dir_fd, const char* path, int flags)
{
    struct statx sx {};
    constexpr unsigned wanted = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME | STATX_CTIME;
    if (::statx(dir_fd, path, flags, wanted, &sx) != 0)
        return std::nullopt;
    return sx;
}

FileIdentity identity_of_status(const struct statx& sx)
{
    return FileIdentity{.size = sx.stx_size,
                        .device = makedev(sx.stx_dev_major, sx.stx_dev_minor),  // as stat's st_dev and the walker's
                        .inode = sx.stx_ino,
                        .modified_ns = ns_of(sx.stx_mtime),
                        .changed_ns = ns_of(sx.stx_ctime)};
}

// How far apart two writes may be and still stamp the same times on a file like `identity`.
std::int64_t timestamp_tick_ns(const FileIdentity& identity)
{
    if (identity.modified_ns % kSecondNs == 0 && identity.changed_ns % kSecondNs == 0)
        return 2 * kSecondNs;
    timespec resolution{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
        return kSecondNs / 100;  // the coarsest tick Linux is built with (100 Hz)
    return static_cast<std::int64_t>(resolution.tv_sec) * kSecondNs + resolution.tv_nsec;
}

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

// A member outside the removal still counts as a copy: it exists and, when its scan recorded a
// check, it is the file that scan compared and still holds the bytes the group shares. A copy
// replaced or rewritten since then may hold anything, so it protects nothing.
bool still_holds_its_bytes(const RegisteredGroup& group, const RegisteredMember& member)
{
    if (!member.check)
        return exists(member.path);
    if (current_identity(member.path) != member.check->identity)
        return false;
    if (group.holds_shared_bytes && could_change_unseen(*member.check))
        return group.holds_shared_bytes(member.path);
    return true;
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
std::optional<std::string> refusal_for(const RegisteredGroup& recorded, const ListedSet& listed)
{
    const std::vector<RegisteredMember>& group = recorded.members;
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
        if (!is_listed[i] && still_holds_its_bytes(recorded, group[i]))
            return std::nullopt;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (is_listed[i])
            return group[i].path;
    return std::nullopt;
}

}  // namespace

std::optional<FileIdentity> current_identity(const std::string& path)
{
    const auto status = status_of(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!status || !S_ISREG(status->stx_mode))
        return std::nullopt;
    return identity_of_status(*status);
}

std::optional<FileCheck> check_open_file(int fd)
{
    const std::int64_t now = wall_clock_ns();  // before the status: an earlier time only widens could_change_unseen
    const auto status = status_of(fd, "", AT_EMPTY_PATH);
    if (!status)
        return std::nullopt;
    return FileCheck{.identity = identity_of_status(*status), .checked_ns = now};
}

std::optional<FileCheck> check_path(const std::string& path)
{
    const std::int64_t now = wall_clock_ns();
    const auto identity = current_identity(path);
    if (!identity)
        return std::nullopt;
    return FileCheck{.identity = *identity, .checked_ns = now};
}

bool could_change_unseen(const FileCheck& check)
{
    const std::int64_t last_change = std::max(check.identity.modified_ns, check.identity.changed_ns);
    std::int64_t since = 0;
    if (__builtin_sub_overflow(check.checked_ns, last_change, &since))
        return true;
    return since < timestamp_tick_ns(check.identity);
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
            group.members.push_back(RegisteredMember{.path = std::move(path), .check = std::nullopt});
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
            if (auto named = refusal_for(group, listed))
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
                    if (member.check && listed.contains(member.path) && !still_holds_its_bytes(group, member))
                        return path;
    }
    return std::nullopt;
}

std::vector<ListedGroup> DuplicateRegistry::unverified_groups(std::span<const std::string> paths) const
{
    std::vector<ListedGroup> found;
    if (paths.empty())
        return found;
    const ListedSet listed = listed_set(paths);
    const std::lock_guard lock(mutex_);
    if (!groups_)
        return found;
    for (const auto& [source, groups] : *groups_)
        for (const auto& group : groups) {
            if (group.verified)
                continue;
            std::vector<bool> named;
            for (const auto& member : group.members)
                named.push_back(listed.contains(member.path));
            if (std::find(named.begin(), named.end(), true) != named.end())
                found.push_back(ListedGroup{.group = group, .listed = std::move(named)});
        }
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
