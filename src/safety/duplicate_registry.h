#pragma once  // src/safety/duplicate_registry.h: the latest duplicate groups and the last-copy check

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "safety/path_guard.h"

namespace brisklane::safety {

// Which scan found a set of groups; recording a scan replaces only its own source's groups.
enum class DuplicateGroupSource { ContentDuplicates, SimilarMedia, NameDuplicates, StorageInsights };

// Member path texts, the kept original first, then the copies in the scan's order.
using DuplicateGroupMembers = std::vector<std::string>;

// What a file is, to the nanosecond: a file rewritten since (even within one second, even with
// the same size) or another file put under the same name no longer matches. Every write moves
// the change time, which no one can set back.
struct FileIdentity {
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;  // since 1970
    std::int64_t changed_ns = 0;   // the status change time, since 1970
    bool operator==(const FileIdentity&) const = default;
};

// What a scan saw of a file when it compared it, and when it looked.
struct FileCheck {
    FileIdentity identity;
    std::int64_t checked_ns = 0;  // wall clock read just before `identity`, since 1970
};

struct RegisteredMember {
    std::string path;
    std::optional<FileCheck> check;  // none: the scan did not record one, existence counts
};

// Whether the file at a path still holds the bytes the members of a group were found to share.
using SharedBytesTest = std::function<bool(const std::string& path)>;

// One recorded group, kept copy first. `verified` is false for groups compared by samples only:
// their members may still differ outside the sampled windows.
struct RegisteredGroup {
    std::vector<RegisteredMember> members;
    bool verified = true;
    // Set for groups of identical content; none for groups that claim no common bytes (names,
    // similar pictures). Asked only about a member whose identity cannot tell: see
    // could_change_unseen.
    SharedBytesTest holds_shared_bytes;
};

// A recorded group and which of its members a list of paths names, in member order.
struct ListedGroup {
    RegisteredGroup group;
    std::vector<bool> listed;
};

// The identity of `path` now (statx, a final link not followed), or nothing when it is not a
// regular file whose status can be read.
[[nodiscard]] std::optional<FileIdentity> current_identity(const std::string& path);

// The check of the open file `fd`, as a scan records it just before it reads the content; or
// nothing when its status cannot be read.
[[nodiscard]] std::optional<FileCheck> check_open_file(int fd);

// The check of `path` now, for scans that record what they found without reading it.
[[nodiscard]] std::optional<FileCheck> check_path(const std::string& path);

// Whether a write after `check` could have left the file's identity as it was. File times come
// from the kernel's coarse clock, which advances once per tick: a write in the same tick as the
// last change before the check stamps the very same times. So a check that came less than one
// tick after the file's last change (or before it: a clock set back, a time from the future)
// cannot rule out a later rewrite. The tick is the coarse clock's resolution, or two seconds
// where both times are whole seconds (file systems that keep no fractions; FAT keeps two-second
// times).
[[nodiscard]] bool could_change_unseen(const FileCheck& check);

// The paths a removal names, each judged once by the guard, and the context it judged them in.
// The registry places its members through the guard in that same context, so a listed path and
// a member compare in the guard's forms: where the path lies (its parent resolved through links
// as the kernel resolves it, the last component not), or its normal form where the guard did not
// resolve it.
struct RemovalList {
    GuardContext context;
    std::vector<JudgedPath> paths;  // in the order given
};
// Reads the guard's context once and judges every path in it. Blocking (resolves each parent).
[[nodiscard]] RemovalList judge_removal(std::span<const std::string> paths);

// Groups per source, absent until the first scan records groups. Safe from any thread. Every
// question is answered outside the lock on the groups recorded when it was asked, and asked
// again when a scan recorded meanwhile: reading members (hashing a kept copy among them) never
// holds up a scan, and an answer is always the one the latest groups give.
class DuplicateRegistry {
public:
    // Replaces `source`'s whole list; an empty list removes the source's entry. The other sources stay.
    void record(DuplicateGroupSource source, std::vector<RegisteredGroup> groups);
    // The same for groups known only by their member paths.
    void record(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups);

    // The refusal message (coded refuseLastCopy naming one path) when removing all of the listed
    // paths would leave some recorded group without a copy, else nothing. A member outside the
    // list counts as a copy only while it exists and, when its check was recorded, is still the
    // file it checked; where that cannot be told from its identity (could_change_unseen), its
    // group's holds_shared_bytes decides, which reads the file. A listed path names a member when
    // both lie at the same place (see RemovalList) or, where both exist, are one file, so another
    // spelling of a member or a second link to it is still recognised; a listed folder names
    // every member inside it (by the places of the member's folders, or their identities).
    // Blocking: reads the status of members and their folders. The answer holds only while no
    // other removal acts: a caller that then removes the paths does both under hold_removals.
    [[nodiscard]] std::optional<std::string> would_remove_last_copy(const RemovalList& listed) const;
    // The same for paths not yet judged.
    [[nodiscard]] std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths) const;

    // The first listed path that names a recorded member whose file no longer matches what its
    // scan compared (changed, replaced or gone; judged as above), or nothing. Blocking, as above.
    [[nodiscard]] std::optional<std::string> first_changed_member(const RemovalList& listed) const;

    // Copies of the unverified groups that hold a listed path, in recorded order, each with the
    // members the listed paths name (as above).
    [[nodiscard]] std::vector<ListedGroup> unverified_groups(const RemovalList& listed) const;

    // REMOVAL_LOCK: held by a removal from its last-copy check until its moves have ended, so the
    // check and the act are one step against every other removal. Two removals released together,
    // one naming each copy of a group, would otherwise each count the other's copy as staying and
    // both move theirs. Blocks while another removal holds it; scans and the questions above never
    // take it.
    [[nodiscard]] std::unique_lock<std::mutex> hold_removals() const;

private:
    // Each source's list is shared and never changed once recorded, so a question can copy the
    // pointers under the lock and read the groups after releasing it.
    using Recorded = std::map<DuplicateGroupSource, std::shared_ptr<const std::vector<RegisteredGroup>>>;
    [[nodiscard]] std::optional<Recorded> recorded() const;
    template <typename Answer, typename Ask>
    [[nodiscard]] Answer answer_on_latest(const Ask& ask) const;

    mutable std::mutex mutex_;
    std::optional<Recorded> groups_;
    mutable std::mutex removals_;
};

// The process-wide registry the scans record into and every removal consults.
[[nodiscard]] DuplicateRegistry& duplicate_groups();

// Shorthands for the process-wide registry.
void record_duplicate_groups(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups);
// Records groups whose members carry what their scan compared (the form every scan records).
void record_compared_groups(DuplicateGroupSource source, std::vector<RegisteredGroup> groups);
[[nodiscard]] std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths);

}  // namespace brisklane::safety
