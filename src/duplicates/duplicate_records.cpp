/*
 * Turns sets of identical files into groups ready to report, then those groups into JSON and into
 * entries for the safety registry. Building a group asks the disk what deleting each member would
 * free, sets the oldest aside as the original and sums the rest. Protection is applied later, to
 * finished groups, and a group that loses a member goes through the same build step again, so its
 * original and its total always match its members. The registry form carries a test that hashes a
 * path again, so the match can be confirmed after the scan has ended.
 */
#include "duplicates/duplicate_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/byte_sum.h"
#include "core/wire_path.h"
#include "duplicates/content_hash.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"

namespace brisklane::duplicates {
namespace {

// Block counts this large times 512 no longer fit in 64 bits.
constexpr std::uint64_t kBlocksOverflow = std::uint64_t{1} << 55;

std::uint64_t measured_reclaimable(const DuplicateFile& file, std::uint64_t size)
{
    // lstat does not follow a symbolic link, so the figures belong to the path itself and not to a
    // target elsewhere.
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0)
        return size;
    const auto blocks = static_cast<std::uint64_t>(st.st_blocks);
    // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes. From 2^55 blocks on the
    // product would reach 2^64 and wrap to a small number, so a cap is used and the other two
    // limits decide.
    const std::uint64_t allocated = blocks >= kBlocksOverflow ? core::kMaxBytes : blocks * 512;
    // A sparse file of 1048576 bytes with 8 blocks counts as 4096 at most; a file of 5000 bytes
    // with 16 blocks (8192) counts as 5000 at most.
    return std::min({size, allocated, safety::private_size(file.path, blocks)});
}

std::int64_t age_key(const DuplicateFile& file)
{
    return file.modified.value_or(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::uint64_t wasted_space_of(const std::vector<DuplicateFile>& duplicates)
{
    std::uint64_t total = 0;
    for (const auto& file : duplicates)
        total = core::saturating_add(total, file.reclaimable.value_or(file.size));
    return total;
}

DuplicateGroup build_duplicate_group(std::string hash, std::uint64_t size, std::vector<DuplicateFile> members, bool verified)
{
    for (auto& member : members)
        member.reclaimable = measured_reclaimable(member, size);
    // With times 300, 100, 100 the second member is chosen, because min_element returns the first
    // of equal keys. The result is dereferenced next, so `members` must not be empty.
    const auto oldest = std::min_element(members.begin(), members.end(),
                                         [](const DuplicateFile& a, const DuplicateFile& b) { return age_key(a) < age_key(b); });
    // The original is moved out while the iterator is still valid; the erase below then removes
    // the emptied slot and keeps the order of the others.
    DuplicateGroup group{.hash = std::move(hash), .size = size, .original = std::move(*oldest), .duplicates = {},
                         .wasted_space = 0, .verified = verified};
    members.erase(oldest);
    group.duplicates = std::move(members);
    group.wasted_space = wasted_space_of(group.duplicates);
    return group;
}

std::vector<DuplicateFile> unprotected_members(const DuplicateFile& original, const std::vector<DuplicateFile>& duplicates)
{
    // Members are copied, not moved: drop_protected_duplicates goes on using the group itself when
    // nothing was removed.
    std::vector<DuplicateFile> kept;
    if (!safety::check_safe_path(original.path))
        kept.push_back(original);
    for (const auto& file : duplicates)
        if (!safety::check_safe_path(file.path))
            kept.push_back(file);
    return kept;
}

std::vector<DuplicateGroup> drop_protected_duplicates(std::vector<DuplicateGroup> groups)
{
    constexpr std::uint64_t kMinimumWaste = 4096;
    std::vector<DuplicateGroup> kept;
    for (auto& group : groups) {
        auto members = unprotected_members(group.original, group.duplicates);
        if (members.size() < 2)
            continue;
        // The one added is the original. With 3 duplicates, 4 remaining members mean nothing was
        // removed, so the original and the measurements stand. 3 mean that a member went, perhaps
        // the original, so one is chosen again.
        if (members.size() == group.duplicates.size() + 1)
            group.wasted_space = wasted_space_of(group.duplicates);
        else
            group = build_duplicate_group(std::move(group.hash), group.size, std::move(members), group.verified);
        // Tested after the total is renewed, since losing members lowers it: two duplicates
        // freeing 3000 bytes each pass with 6000, but one alone does not.
        if (group.wasted_space >= kMinimumWaste)
            kept.push_back(std::move(group));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.wasted_space > b.wasted_space; });
    return kept;
}

core::Json duplicate_file_json(const DuplicateFile& file)
{
    core::Json out{{"path", core::wire_path(file.path)},
                   {"name", core::wire_path(file.name)},
                   {"size", file.size},
                   {"modified", file.modified ? core::Json(*file.modified) : core::Json()},
                   {"tracked_git_asset", file.tracked_git_asset}};
    if (file.reclaimable)
        out["reclaimable"] = *file.reclaimable;
    return out;
}

core::Json with_members_json(core::Json out, const DuplicateFile& original, const std::vector<DuplicateFile>& duplicates)
{
    core::Json copies = core::Json::array();
    for (const auto& file : duplicates)
        copies.push_back(duplicate_file_json(file));
    out["original"] = duplicate_file_json(original);
    out["duplicates"] = std::move(copies);
    return out;
}

core::Json duplicate_groups_json(const std::vector<DuplicateGroup>& groups)
{
    core::Json out = core::Json::array();
    for (const auto& group : groups) {
        core::Json one = with_members_json(core::Json{{"hash", group.hash}, {"size", group.size}}, group.original, group.duplicates);
        one["wasted_space"] = group.wasted_space;
        one["verified"] = group.verified;
        out.push_back(std::move(one));
    }
    return out;
}

safety::RegisteredMember registered_member(const DuplicateFile& file)
{
    // The check taken at reading time comes first because a new one would describe whatever is at
    // the path now, which need not be the file that was hashed.
    return safety::RegisteredMember{.path = file.path,
                                    .check = file.check ? file.check : safety::check_path(file.path)};
}

std::vector<safety::RegisteredGroup> registered_groups(const std::vector<DuplicateGroup>& groups)
{
    std::vector<safety::RegisteredGroup> out;
    out.reserve(groups.size());
    for (const auto& group : groups) {
        // The group's digest covers every byte when it is verified, else the large samples.
        safety::SharedBytesTest holds = [digest = group.hash, verified = group.verified](const std::string& path) {
            // The digest must be of the same kind as the group's, or equal files would never
            // match. A file that yields no digest fails the test. Digest and flag are captured by
            // value, so the test does not depend on `groups` staying alive.
            const auto now = verified ? hash_file_full(path) : hash_file_sampled_large(path);
            return now && *now == digest;
        };
        safety::RegisteredGroup entry{.members = {}, .verified = group.verified, .holds_shared_bytes = std::move(holds)};
        entry.members.reserve(group.duplicates.size() + 1);
        entry.members.push_back(registered_member(group.original));
        for (const auto& file : group.duplicates)
            entry.members.push_back(registered_member(file));
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace brisklane::duplicates
