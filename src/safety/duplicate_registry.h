#pragma once  // src/safety/duplicate_registry.h: the latest duplicate groups and the last-copy check

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisklane::safety {

// Which scan found a set of groups; recording a scan replaces only its own source's groups.
enum class DuplicateGroupSource { ContentDuplicates, SimilarMedia, NameDuplicates, StorageInsights };

// Member path texts, the kept original first, then the copies in the scan's order.
using DuplicateGroupMembers = std::vector<std::string>;

// What a scan saw of a member when it compared it: a file with other bytes, or another file under
// the same name, no longer matches.
struct FileIdentity {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // whole seconds since 1970
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct RegisteredMember {
    std::string path;
    std::optional<FileIdentity> identity;  // none: the scan did not record one, existence counts
};

// One recorded group, kept copy first. `verified` is false for groups compared by samples only:
// their members may still differ outside the sampled windows.
struct RegisteredGroup {
    std::vector<RegisteredMember> members;
    bool verified = true;
};

// The identity of `path` now (its own status, links not followed), or nothing when it is not a
// regular file that can be read.
[[nodiscard]] std::optional<FileIdentity> current_identity(const std::string& path);

// Groups per source, absent until the first scan records groups. Safe from any thread.
class DuplicateRegistry {
public:
    // Replaces `source`'s whole list; an empty list removes the source's entry. The other sources stay.
    void record(DuplicateGroupSource source, std::vector<RegisteredGroup> groups);
    // The same for groups known only by their member paths.
    void record(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups);

    // The refusal message (coded refuseLastCopy naming one path) when removing all of `paths` would
    // leave some recorded group without a copy, else nothing. A member outside `paths` counts as a
    // copy only while it exists and, when its identity was recorded, still matches it. Listed paths
    // and members compare by normal form (lexical, parent folder resolved through links, NFC) and,
    // where both exist, by file identity, so another spelling of a member is still recognised.
    // Blocking: reads the status of members while holding the registry's lock.
    [[nodiscard]] std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths) const;

    // The first listed path that is a recorded member whose file no longer matches what its scan
    // compared (changed, replaced or gone), or nothing. Blocking, as above.
    [[nodiscard]] std::optional<std::string> first_changed_member(std::span<const std::string> paths) const;

    // Copies of the unverified groups that hold a listed path, in recorded order.
    [[nodiscard]] std::vector<RegisteredGroup> unverified_groups(std::span<const std::string> paths) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::map<DuplicateGroupSource, std::vector<RegisteredGroup>>> groups_;
};

// The process-wide registry the scans record into and every removal consults.
[[nodiscard]] DuplicateRegistry& duplicate_groups();

// Shorthands for the process-wide registry.
void record_duplicate_groups(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups);
// Records groups whose members carry what their scan compared (the form every scan records).
void record_compared_groups(DuplicateGroupSource source, std::vector<RegisteredGroup> groups);
[[nodiscard]] std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths);

}  // namespace brisklane::safety
