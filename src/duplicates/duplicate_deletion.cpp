/*
 * Compares supposed copies by whole-file digest, either to report which ones hold up or to decide
 * whether a removal may go ahead. Verification hashes a group's original first, then checks the
 * duplicates against that digest in parallel jobs and sorts them into three lists. Deletion asks
 * the duplicate registry about the listed paths, rehashes the groups that were only sampled, and
 * hands the paths to the cleaning engine once nothing has refused. The parallel jobs write only to
 * the slot of their own index, so the results need no lock and keep the input order.
 */
#include "duplicates/duplicate_deletion.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/text.h"
#include "core/wire_path.h"
#include "duplicates/content_hash.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"
#include "safety/duplicate_registry.h"
#include "storage/scan_registry.h"

namespace brisklane::duplicates {
namespace {

enum class Verdict { Confirmed, FalsePositive, NotCompared };

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    // stat follows symbolic links, so a link to the original counts as the original, as does a
    // hard link. When either call fails the answer is false, and the caller goes on to hash the
    // path.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<Verdict> compare_with(const std::string& original_digest, const VerifyGroupRequest& group,
                                  const storage::ScanGuard& guard)
{
    // NotCompared is the starting value, so a job that stops on cancellation or cannot read its
    // file just leaves it in place.
    std::vector<Verdict> verdicts(group.duplicates.size(), Verdict::NotCompared);
    run_hash_jobs(group.duplicates.size(), hash_permits(), IoPriority::Unchanged, [&](std::size_t i) -> std::size_t {
        const std::string& path = group.duplicates[i];
        if (guard.cancelled())
            return 1;
        // Must come before the hashing: the original reached by another path has the same digest
        // and would otherwise be Confirmed.
        if (same_file(path, group.original)) {
            verdicts[i] = Verdict::FalsePositive;
            return 1;
        }
        if (const auto digest = hash_file_full(path))
            verdicts[i] = *digest == original_digest ? Verdict::Confirmed : Verdict::FalsePositive;
        return 1;
    });
    return verdicts;
}

std::string unconfirmed_copy_error(const std::string& path)
{
    return "Not deleted: '" + core::lossy_utf8(path) +
           "' was compared by samples only and is not a byte-for-byte copy of a file that stays. Nothing was moved.";
}

std::string changed_member_error(const std::string& path)
{
    return "Not deleted: '" + core::lossy_utf8(path) + "' changed after the duplicate scan compared it. Scan again before removing it. "
           "Nothing was moved.";
}

// Hashes the members of each sampled group whole: every listed member must match a member that
// stays and is still the file its scan compared. Which members are listed is the registry's
// answer, by file and not by spelling: "/a/./b" or a second link to b lists b. Gives the refusal
// for the first that does not match.
std::optional<std::string> confirm_sampled_groups(const std::vector<safety::ListedGroup>& groups)
{
    for (const auto& [group, listed] : groups) {
        std::vector<std::optional<std::string>> digests(group.members.size());
        run_hash_jobs(group.members.size(), hash_permits(), IoPriority::Unchanged, [&](std::size_t i) -> std::size_t {
            const auto& member = group.members[i];
            // A member whose identity differs from the recorded one gets no digest, so it can
            // neither pass as a copy nor vouch for another. Members without a recorded check are
            // hashed as they are.
            if (!member.check || safety::current_identity(member.path) == member.check->identity)
                if (auto digest = hash_file_full(member.path))
                    digests[i] = std::move(*digest);
            return 1;
        });
        // Only unlisted members count as staying. With digests x, y, x and the first two listed,
        // the set is {x}: the first passes and the second is refused. If every member is listed
        // the set is empty and the first one is refused.
        std::set<std::string> staying;
        for (std::size_t i = 0; i < group.members.size(); ++i)
            if (!listed[i] && digests[i])
                staying.insert(*digests[i]);
        for (std::size_t i = 0; i < group.members.size(); ++i)
            if (listed[i] && (!digests[i] || !staying.contains(*digests[i])))
                return unconfirmed_copy_error(group.members[i].path);
    }
    return std::nullopt;
}

}  // namespace

void to_json(core::Json& out, const VerifyDuplicatesResult& result)
{
    out = core::Json{{"confirmed", core::wire_paths(result.confirmed)},
                     {"false_positives", core::wire_paths(result.false_positives)},
                     {"unreadable", core::wire_paths(result.unreadable)}};
}

VerifyDuplicatesResult verify_sampled_duplicates(const std::vector<VerifyGroupRequest>& groups,
                                                 const std::optional<std::string>& scan_id)
{
    const storage::ScanGuard guard = storage::register_scan(scan_id);
    VerifyDuplicatesResult result;
    const auto all_unreadable = [&result](const VerifyGroupRequest& group) {
        result.unreadable.insert(result.unreadable.end(), group.duplicates.begin(), group.duplicates.end());
    };
    for (const auto& group : groups) {
        if (guard.cancelled()) {
            // Goes on to the later groups instead of stopping, so that their duplicates are
            // reported too.
            all_unreadable(group);
            continue;
        }
        const auto original = hash_file_full(group.original);
        if (!original) {
            all_unreadable(group);
            continue;
        }
        const auto verdicts = compare_with(*original, group, guard);
        for (std::size_t i = 0; i < verdicts.size(); ++i) {
            auto& list = verdicts[i] == Verdict::Confirmed       ? result.confirmed
                         : verdicts[i] == Verdict::FalsePositive ? result.false_positives
                                                                 : result.unreadable;
            list.push_back(group.duplicates[i]);
        }
    }
    return result;
}

std::expected<core::Json, std::string> delete_duplicates(const std::vector<std::string>& paths, bool dry_run)
{
    if (dry_run)
        return safety::dry_run_preview(paths);
    auto& registry = safety::duplicate_groups();
    const safety::RemovalList listed = safety::judge_removal(paths);  // once for the three questions
    if (auto refusal = registry.would_remove_last_copy(listed))
        return std::unexpected(*refusal);
    if (auto changed = registry.first_changed_member(listed))
        return std::unexpected(changed_member_error(*changed));
    // Comes last of the three checks because it reads whole files; a refusal above costs no
    // hashing here.
    if (auto unconfirmed = confirm_sampled_groups(registry.unverified_groups(listed)))
        return std::unexpected(*unconfirmed);
    const safety::CleanOutcome outcome = safety::clean_paths(paths, "duplicates");
    // The engine has already run at this point, so unlike the refusals above this error does not
    // mean that nothing was moved.
    if (outcome.message)
        return std::unexpected(*outcome.message);
    return core::Json::object();
}

}  // namespace brisklane::duplicates
