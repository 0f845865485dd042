#include "safety/duplicate_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <ctime>
#include <limits>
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

// Where a judged path lies: the guard resolves the parent unless the normal form alone already
// settles the verdict.
const fs::path& place_of(const JudgedPath& judged) { return judged.real ? *judged.real : judged.normal; }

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

// The listed paths by place and, for those that exist, by file identity (on a file system that
// ignores case or normalisation, differently spelled names of one file share the identity), each
// with the position of the first listed path that has it. A listed folder names every member it
// holds, found by the places of the member's folders or by their identities (a bind mount shows
// one folder at two places): removing the folder takes them all.
class ListedPlaces {
public:
    explicit ListedPlaces(const RemovalList& listed) : context_(listed.context)
    {
        for (std::size_t i = 0; i < listed.paths.size(); ++i) {
            const JudgedPath& judged = listed.paths[i];
            places_.emplace(place_of(judged).native(), i);
            struct stat st {};
            if (::lstat(judged.path.c_str(), &st) != 0)
                continue;
            identities_.emplace(Identity{st.st_dev, st.st_ino}, i);
            if (S_ISDIR(st.st_mode))
                folder_identities_.emplace(Identity{st.st_dev, st.st_ino}, i);
        }
    }

    // The position of the first listed path that names `member`, or nothing.
    std::optional<std::size_t> naming(const std::string& member) const
    {
        const fs::path place = place_of(judge_path(member, context_));
        std::optional<std::size_t> first = holding(place.parent_path());
        if (const auto at = places_.find(place.native()); at != places_.end())
            first = earliest(first, at->second);
        if (const auto identity = identity_of(member))
            if (const auto at = identities_.find(*identity); at != identities_.end())
                first = earliest(first, at->second);
        return first;
    }

private:
    static std::optional<std::size_t> earliest(std::optional<std::size_t> first, std::size_t other)
    {
        return std::min(first.value_or(other), other);
    }

    // The first listed path that is `folder` or a folder above it. Remembered per folder: the
    // members of a group mostly share their folders, and each step up reads one status.
    std::optional<std::size_t> holding(const fs::path& folder) const
    {
        if (folder.empty())
            return std::nullopt;
        if (const auto known = holders_.find(folder.native()); known != holders_.end())
            return known->second;
        std::optional<std::size_t> first;
        if (const auto at = places_.find(folder.native()); at != places_.end())
            first = at->second;
        if (!folder_identities_.empty())
            if (const auto identity = identity_of(folder.native()))
                if (const auto at = folder_identities_.find(*identity); at != folder_identities_.end())
                    first = earliest(first, at->second);
        if (folder != folder.parent_path())
            if (const auto above = holding(folder.parent_path()))
                first = earliest(first, *above);
        holders_.emplace(folder.native(), first);
        return first;
    }

    const GuardContext& context_;
    std::map<std::string, std::size_t> places_;
    std::map<Identity, std::size_t> identities_;
    std::map<Identity, std::size_t> folder_identities_;
    mutable std::map<std::string, std::optional<std::size_t>> holders_;
};

std::vector<bool> listed_members(const RegisteredGroup& group, const ListedPlaces& listed)
{
    std::vector<bool> named;
    named.reserve(group.members.size());
    for (const auto& member : group.members)
        named.push_back(listed.naming(member.path).has_value());
    return named;
}

// The member to name when removing `listed` would leave `group` without a copy, else nothing.
std::optional<std::string> refusal_for(const RegisteredGroup& recorded, const ListedPlaces& listed)
{
    const std::vector<RegisteredMember>& group = recorded.members;
    const std::vector<bool> is_listed = listed_members(recorded, listed);
    const auto listed_count = static_cast<std::size_t>(std::count(is_listed.begin(), is_listed.end(), true));
    if (listed_count == 0)
        return std::nullopt;
    if (listed_count == group.size())
        return group.front().path;

    if (std::none_of(group.begin(), group.end(), [](const RegisteredMember& member) { return exists(member.path); }))
        return std::nullopt;  // a stale group: nothing of it is left to protect
    for (std::size_t i = 0; i < group.size(); ++i)
        if (!is_listed[i] && still_holds_its_bytes(recorded, group[i]))
            return std::nullopt;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (is_listed[i])
            return group[i].path;
    return std::nullopt;
}

// Every recorded group, source by source.
template <typename Recorded, typename Visit>
void for_each_group(const std::optional<Recorded>& recorded, const Visit& visit)
{
    if (!recorded)
        return;
    for (const auto& [source, groups] : *recorded)
        for (const auto& group : *groups)
            visit(group);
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

RemovalList judge_removal(std::span<const std::string> paths)
{
    RemovalList listed{.context = read_guard_context(), .paths = {}};
    listed.paths.reserve(paths.size());
    for (const auto& path : paths)
        listed.paths.push_back(judge_path(path, listed.context));
    return listed;
}

void DuplicateRegistry::record(DuplicateGroupSource source, std::vector<RegisteredGroup> groups)
{
    auto shared = groups.empty() ? nullptr : std::make_shared<const std::vector<RegisteredGroup>>(std::move(groups));
    const std::lock_guard lock(mutex_);
    if (!groups_)
        groups_.emplace();
    if (shared)
        (*groups_)[source] = std::move(shared);
    else
        groups_->erase(source);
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

std::optional<DuplicateRegistry::Recorded> DuplicateRegistry::recorded() const
{
    const std::lock_guard lock(mutex_);
    return groups_;
}

// A scan records once per run, so asking again ends as soon as one answer took less time than
// the gap between two scans' recordings.
template <typename Answer, typename Ask>
Answer DuplicateRegistry::answer_on_latest(const Ask& ask) const
{
    std::optional<Recorded> seen = recorded();
    while (true) {
        Answer answer = ask(seen);
        std::optional<Recorded> now = recorded();
        if (now == seen)
            return answer;
        seen = std::move(now);
    }
}

std::optional<std::string> DuplicateRegistry::would_remove_last_copy(const RemovalList& listed) const
{
    if (listed.paths.empty())
        return std::nullopt;
    const ListedPlaces places(listed);
    return answer_on_latest<std::optional<std::string>>([&places](const std::optional<Recorded>& groups) {
        std::optional<std::string> refusal;
        for_each_group(groups, [&](const RegisteredGroup& group) {
            if (!refusal)
                if (auto named = refusal_for(group, places))
                    refusal = core::refuse_last_copy_error(*named);
        });
        return refusal;
    });
}

std::optional<std::string> DuplicateRegistry::would_remove_last_copy(std::span<const std::string> paths) const
{
    // Judging every listed path costs a real-path lookup each; with no group recorded there is
    // nothing to compare them with.
    if (paths.empty() || !recorded())
        return std::nullopt;
    return would_remove_last_copy(judge_removal(paths));
}

std::optional<std::string> DuplicateRegistry::first_changed_member(const RemovalList& listed) const
{
    const ListedPlaces places(listed);
    return answer_on_latest<std::optional<std::string>>([&](const std::optional<Recorded>& groups) {
        // The members the list names, by the first listed path that names each, read in that
        // order so that the answer is the first such path.
        std::multimap<std::size_t, std::pair<const RegisteredGroup*, const RegisteredMember*>> named;
        for_each_group(groups, [&](const RegisteredGroup& group) {
            for (const auto& member : group.members)
                if (member.check)
                    if (const auto first = places.naming(member.path))
                        named.emplace(*first, std::pair(&group, &member));
        });
        for (const auto& [first, member] : named)
            if (!still_holds_its_bytes(*member.first, *member.second))
                return std::optional(listed.paths[first].path.native());
        return std::optional<std::string>();
    });
}

std::vector<ListedGroup> DuplicateRegistry::unverified_groups(const RemovalList& listed) const
{
    if (listed.paths.empty())
        return {};
    const ListedPlaces places(listed);
    return answer_on_latest<std::vector<ListedGroup>>([&places](const std::optional<Recorded>& groups) {
        std::vector<ListedGroup> found;
        for_each_group(groups, [&](const RegisteredGroup& group) {
            if (group.verified)
                return;
            std::vector<bool> named = listed_members(group, places);
            if (std::find(named.begin(), named.end(), true) != named.end())
                found.push_back(ListedGroup{.group = group, .listed = std::move(named)});
        });
        return found;
    });
}

std::unique_lock<std::mutex> DuplicateRegistry::hold_removals() const { return std::unique_lock(removals_); }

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
