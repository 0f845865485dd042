#pragma once  // src/duplicates/duplicate_records.h: the records duplicate results travel in, and how a group is built

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "safety/duplicate_registry.h"

namespace brisklane::duplicates {

// One file of a group, as the candidate crawl found it.
struct DuplicateFile {
    std::string path;  // the bytes on disk
    std::string name;  // the last path component as bytes
    std::uint64_t size = 0;  // apparent bytes
    std::optional<std::int64_t> modified;  // whole seconds since 1970
    bool tracked_git_asset = false;  // inside a git repository and not ignored by its rules
    std::optional<std::uint64_t> reclaimable;  // bytes deleting this copy frees; set by build_duplicate_group
    // Not part of the JSON form: the file the crawl saw, so that the last-copy guard can tell
    // when a recorded copy was replaced, and so that two paths to one file never pair up.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // What the stage that formed the group saw of the file just before it read it; none for
    // files no stage read (name groups, candidates).
    std::optional<safety::FileCheck> check;
};

// One set of files with identical content. Invariants of a built group: `duplicates` is not
// empty, every member has `reclaimable`, all members have `size` bytes, and `wasted_space` is the
// saturating sum of the duplicates' reclaimable bytes.
struct DuplicateGroup {
    std::string hash;  // the digest text every member shares at the stage that formed the group
    std::uint64_t size = 0;
    DuplicateFile original;  // the copy proposed for keeping
    std::vector<DuplicateFile> duplicates;
    std::uint64_t wasted_space = 0;
    bool verified = false;  // false: compared by sampled digests only
};

// Builds a group from at least two identical members: measures each member's reclaimable bytes
// (min of size, allocated bytes and private bytes; the size when its status cannot be read),
// keeps the oldest member (unknown times count as newest, the first wins ties) as the original
// and the others in order. Blocking: one status read per member.
[[nodiscard]] DuplicateGroup build_duplicate_group(std::string hash, std::uint64_t size,
                                                   std::vector<DuplicateFile> members, bool verified);

// The original, then the duplicates, without the members check_safe_path protects.
[[nodiscard]] std::vector<DuplicateFile> unprotected_members(const DuplicateFile& original,
                                                             const std::vector<DuplicateFile>& duplicates);

// The groups that survive protection: protected members removed (a group that lost some is
// rebuilt, and so measured again), groups with fewer than two members or freeing less than 4096
// bytes dropped, the rest sorted by wasted_space, largest first, ties in input order. Blocking.
[[nodiscard]] std::vector<DuplicateGroup> drop_protected_duplicates(std::vector<DuplicateGroup> groups);

// The saturating sum of the duplicates' reclaimable bytes (their size where unmeasured).
[[nodiscard]] std::uint64_t wasted_space_of(const std::vector<DuplicateFile>& duplicates);

// {"path","name","size","modified","tracked_git_asset"[,"reclaimable"]}: the path and the name in
// their wire form (core/wire_path.h), "reclaimable" only when measured, "modified" null when
// unknown.
[[nodiscard]] core::Json duplicate_file_json(const DuplicateFile& file);

// `out` (an object) with "original" and then "duplicates" added: the members of a group in their
// JSON form.
[[nodiscard]] core::Json with_members_json(core::Json out, const DuplicateFile& original,
                                           const std::vector<DuplicateFile>& duplicates);

// The JSON array of the groups, each {"hash","size","original","duplicates","wasted_space",
// "verified"}.
[[nodiscard]] core::Json duplicate_groups_json(const std::vector<DuplicateGroup>& groups);

// What the registry keeps of a file: its exact path and its check (the one taken when it was
// read, else one taken now).
[[nodiscard]] safety::RegisteredMember registered_member(const DuplicateFile& file);

// The registry form of the groups: each group's original, then its duplicates, with `verified`,
// and the test that a member still holds the group's bytes (its digest taken again).
[[nodiscard]] std::vector<safety::RegisteredGroup> registered_groups(const std::vector<DuplicateGroup>& groups);

}  // namespace brisklane::duplicates
