#include "duplicates/duplicate_pipeline.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <unordered_map>

#include "core/byte_sum.h"
#include "duplicates/descriptor_budget.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;

// Files above this size are sampled (stage 2) before any of them is read whole.
constexpr std::uint64_t kStage2Above = 8388608;
// Larger groups are hashed one file per job, so their files are read in parallel; smaller ones are
// read side by side in one job, which stops reading a file as soon as it differs from the rest.
constexpr std::size_t kSideBySideMembers = 32;
constexpr std::uint64_t kMinimumWaste = 4096;

using Digests = std::vector<std::optional<CheckedDigest>>;

struct Group {
    std::uint64_t size = 0;
    std::vector<DuplicateFile> members;
    // The last stage's digests of the members, in their order, when the first stage read the
    // group's bucket in one pass (hash_bucket_in_one_pass); empty when they are still to be read.
    Digests wholes;
};

bool cancelled(const PipelineOptions& options)
{
    return options.cancel && storage::is_cancelled(*options.cancel);
}

// Offers (done, total) to the callback by the step rule, from the pipeline's thread only.
class Ticker {
public:
    explicit Ticker(const HashProgress& progress) : progress_(progress) {}

    void set_total(std::uint64_t total)
    {
        total_ = total;
        step_ = progress_step(total);
        offer();
    }
    // What the workers call as files finish; nothing when no one listens, which spares the
    // pipeline's thread a wake-up per finished job.
    std::function<void(std::size_t)> counter()
    {
        if (!progress_)
            return {};
        return [this](std::size_t files) { tick(files); };
    }

    void tick(std::size_t files)
    {
        for (std::size_t i = 0; i < files; ++i) {
            ++done_;
            if (done_ == total_ || done_ % step_ == 0)
                offer();
        }
    }

private:
    void offer() const
    {
        if (progress_)
            progress_(done_, total_);
    }

    const HashProgress& progress_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t step_ = 1;
};

// The members of each group that share a digest with another member, digest by digest in order
// of first appearance; the members are moved out of `groups`, each with the check of the read
// that gave its digest, and `on_set` gets the group they come from, the digest, the members and
// their positions among the group's members. `digests` is indexed like the members of all
// groups one after another.
template <typename OnSet>
void regroup(std::vector<Group>& groups, const Digests& digests, OnSet on_set)
{
    std::size_t first = 0;
    for (Group& group : groups) {
        std::vector<std::vector<std::size_t>> sets;
        std::unordered_map<std::string_view, std::size_t> index;
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            const auto& digest = digests[first + m];
            if (!digest)
                continue;
            const auto [it, fresh] = index.try_emplace(digest->text, sets.size());
            if (fresh)
                sets.push_back({m});
            else
                sets[it->second].push_back(m);
        }
        for (const std::vector<std::size_t>& positions : sets) {
            if (positions.size() < 2)
                continue;
            std::vector<DuplicateFile> members;
            members.reserve(positions.size());
            for (const std::size_t m : positions) {
                group.members[m].check = digests[first + m]->check;
                members.push_back(std::move(group.members[m]));
            }
            on_set(std::as_const(group), digests[first + positions.front()]->text, std::move(members), positions);
        }
        first += group.members.size();
    }
}

// The entries of `digests` at `positions`; nothing when there are none to pick.
Digests picked(const Digests& digests, const std::vector<std::size_t>& positions)
{
    Digests out;
    if (digests.empty())
        return out;
    out.reserve(positions.size());
    for (const std::size_t at : positions)
        out.push_back(digests[at]);
    return out;
}

std::vector<const DuplicateFile*> members_of(const std::vector<Group>& groups)
{
    std::vector<const DuplicateFile*> all;
    for (const Group& group : groups)
        for (const DuplicateFile& file : group.members)
            all.push_back(&file);
    return all;
}

std::size_t member_count(const std::vector<Group>& groups)
{
    std::size_t count = 0;
    for (const Group& group : groups)
        count += group.members.size();
    return count;
}

// What the stages of one run share: its options, the descriptors it may hold, and the count of
// files it could not read.
struct Run {
    const PipelineOptions& options;
    DescriptorBudget descriptors{DescriptorBudget::for_this_process()};
    std::atomic<std::uint64_t> unread{0};

    // The most members one job reads side by side, a descriptor each.
    std::size_t side_by_side_most() const { return std::min(kSideBySideMembers, descriptors.capacity()); }

    bool sampled(const Group& group) const { return options.sample_limit && group.size > *options.sample_limit; }

    // Whether the first stage reads a bucket in one pass that also gives the last stage's
    // digests: its files skip the sampling, are compared whole, and can be held open together.
    // Each file is then opened once instead of twice, and no hand-over between the stages waits
    // for the slowest bucket.
    bool one_pass(const Group& group) const
    {
        return group.size <= kStage2Above && !sampled(group) && group.members.size() <= side_by_side_most();
    }

    void note_failure(const std::string& path, const std::string& error)
    {
        if (is_unreadable(path, error))
            unread.fetch_add(1, std::memory_order_relaxed);
    }
};

// The sampled digest of every member of every group, each file on its own job (not counted as
// progress).
Digests hash_samples(const std::vector<Group>& groups, Run& run)
{
    const auto files = members_of(groups);
    Digests digests(files.size());
    run_scan_jobs(
        files.size(),
        [&](std::size_t i) -> std::size_t {
            if (cancelled(run.options))
                return 1;
            if (auto digest = hash_file_sampled_checked(files[i]->path))
                digests[i] = std::move(*digest);
            else
                run.note_failure(files[i]->path, digest.error());
            return 1;
        },
        {}, run.descriptors);
    return digests;
}

// One job of the first or the last stage: a group read side by side, or one file of a group.
struct Job {
    std::size_t group = 0;
    std::size_t first = 0;  // index of the group's first member among all members
    std::optional<std::size_t> member;  // one member alone; none: the whole group side by side
};

std::vector<fs::path> paths_of(const Group& group)
{
    std::vector<fs::path> paths;
    paths.reserve(group.members.size());
    for (const DuplicateFile& file : group.members)
        paths.emplace_back(file.path);
    return paths;
}

// The prefix digest of every member, indexed like all members one after another. A bucket read
// in one pass gets its members' last-stage digests in `wholes` as well.
Digests hash_first(std::vector<Group>& groups, Run& run, Ticker& ticker)
{
    std::vector<Job> jobs;
    std::size_t first = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        if (run.one_pass(group))
            jobs.push_back(Job{.group = g, .first = first, .member = std::nullopt});
        else
            for (std::size_t m = 0; m < group.members.size(); ++m)
                jobs.push_back(Job{.group = g, .first = first, .member = m});
        first += group.members.size();
    }
    for (Group& group : groups)
        if (run.one_pass(group))
            group.wholes.resize(group.members.size());
    const auto files_of = [&](std::size_t i) { return jobs[i].member ? std::size_t{1} : groups[jobs[i].group].members.size(); };
    Digests prefixes(first);
    run_scan_jobs(
        jobs.size(),
        [&](std::size_t i) -> std::size_t {
            const Job& job = jobs[i];
            Group& group = groups[job.group];
            if (cancelled(run.options))
                return files_of(i);
            if (job.member) {
                const std::string& path = group.members[*job.member].path;
                if (auto digest = hash_file_prefix_checked(path))
                    prefixes[job.first + *job.member] = std::move(*digest);
                else
                    run.note_failure(path, digest.error());
                return 1;
            }
            OnePass pass = hash_bucket_in_one_pass(paths_of(group), group.size);
            run.unread.fetch_add(pass.wholes.unreadable, std::memory_order_relaxed);
            std::move(pass.prefixes.begin(), pass.prefixes.end(), prefixes.begin() + static_cast<std::ptrdiff_t>(job.first));
            group.wholes = std::move(pass.wholes.digests);
            return group.members.size();
        },
        ticker.counter(), run.descriptors, files_of);
    return prefixes;
}

Digests hash_final(const std::vector<Group>& groups, Run& run, Ticker& ticker)
{
    const PipelineOptions& options = run.options;
    std::vector<Job> jobs;
    std::size_t first = 0;
    std::size_t known = 0;
    Digests digests(member_count(groups));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        if (!group.wholes.empty()) {
            std::copy(group.wholes.begin(), group.wholes.end(), digests.begin() + static_cast<std::ptrdiff_t>(first));
            known += group.members.size();
        } else if (!run.sampled(group) && group.members.size() <= run.side_by_side_most()) {
            jobs.push_back(Job{.group = g, .first = first, .member = std::nullopt});
        } else {
            for (std::size_t m = 0; m < group.members.size(); ++m)
                jobs.push_back(Job{.group = g, .first = first, .member = m});
        }
        first += group.members.size();
    }
    // Members read in the first stage are done already.
    if (const auto count = ticker.counter(); count && known > 0)
        count(known);
    // The largest reads first, so one big group does not start last and hold up the stage.
    std::stable_sort(jobs.begin(), jobs.end(), [&groups](const Job& a, const Job& b) {
        const auto bytes = [&groups](const Job& j) {
            const Group& g = groups[j.group];
            return core::saturating_mul(g.size, j.member ? 1 : g.members.size());
        };
        return bytes(a) > bytes(b);
    });
    const auto files_of = [&](std::size_t i) { return jobs[i].member ? std::size_t{1} : groups[jobs[i].group].members.size(); };
    run_scan_jobs(
        jobs.size(),
        [&](std::size_t i) -> std::size_t {
            const Job& job = jobs[i];
            const Group& group = groups[job.group];
            if (cancelled(options))
                return files_of(i);
            if (job.member) {
                const std::string& path = group.members[*job.member].path;
                if (auto digest = hash_stage3_checked(options.sample_limit, path))
                    digests[job.first + *job.member] = std::move(*digest);
                else
                    run.note_failure(path, digest.error());
                return 1;
            }
            auto found = hash_files_side_by_side(paths_of(group), group.size);
            run.unread.fetch_add(found.unreadable, std::memory_order_relaxed);
            std::move(found.digests.begin(), found.digests.end(), digests.begin() + static_cast<std::ptrdiff_t>(job.first));
            return group.members.size();
        },
        ticker.counter(), run.descriptors, files_of);
    return digests;
}

PipelineResult counted(PipelineResult& out, const Run& run)
{
    out.unread_files = run.unread.load();
    return std::move(out);
}

void finish(std::vector<DuplicateGroup>& result)
{
    std::erase_if(result, [](const DuplicateGroup& g) { return g.wasted_space < kMinimumWaste; });
    std::stable_sort(result.begin(), result.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.wasted_space > b.wasted_space; });
}

}  // namespace

SizeBuckets group_files_by_size(std::vector<DuplicateFile> files, std::uint64_t min_size)
{
    SizeBuckets buckets;
    std::unordered_map<std::uint64_t, std::size_t> index;
    for (auto& file : files) {
        if (file.size < min_size)
            continue;
        const auto [it, fresh] = index.try_emplace(file.size, buckets.size());
        if (fresh)
            buckets.push_back(SizeBucket{.size = file.size, .files = {}});
        buckets[it->second].files.push_back(std::move(file));
    }
    std::erase_if(buckets, [](const SizeBucket& b) { return b.files.size() < 2; });
    return buckets;
}

std::uint64_t progress_step(std::uint64_t total) noexcept
{
    return total < 100 ? 1 : std::min<std::uint64_t>(total / 100, 200);
}

PipelineResult run_duplicate_pipeline(SizeBuckets buckets, const PipelineOptions& options)
{
    PipelineResult out;
    std::vector<DuplicateGroup>& result = out.groups;
    if (cancelled(options))
        return out;
    Run run{.options = options};
    std::vector<Group> candidates;
    for (auto& bucket : buckets)
        candidates.push_back(Group{.size = bucket.size, .members = std::move(bucket.files), .wholes = {}});
    const std::uint64_t total = member_count(candidates);
    Ticker ticker(options.progress);
    ticker.set_total(total);
    if (total == 0)
        return counted(out, run);

    const Digests prefixes = hash_first(candidates, run, ticker);
    if (cancelled(options))
        return counted(out, run);
    std::vector<Group> remaining;
    regroup(candidates, prefixes, [&](const Group& from, const std::string& digest, std::vector<DuplicateFile> members,
                                      const std::vector<std::size_t>& positions) {
        if (from.size <= kPrefixBytes)
            result.push_back(build_duplicate_group(digest, from.size, std::move(members), true));
        else
            remaining.push_back(Group{.size = from.size, .members = std::move(members), .wholes = picked(from.wholes, positions)});
    });
    candidates.clear();
    if (cancelled(options))
        return counted(out, run);

    // Every large group is sampled in one stage, so the sampling of one group never waits for
    // another's; the order of the remaining groups is kept.
    std::vector<Group> large;
    for (Group& group : remaining)
        if (group.size > kStage2Above)
            large.push_back(std::move(group));  // the size stays behind, to keep the order below
    const Digests samples = hash_samples(large, run);
    if (cancelled(options))
        return counted(out, run);
    std::vector<std::vector<Group>> sample_sets(large.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < large.size(); ++i) {
        const std::size_t count = large[i].members.size();
        const Digests part(samples.begin() + static_cast<std::ptrdiff_t>(offset),
                           samples.begin() + static_cast<std::ptrdiff_t>(offset + count));
        offset += count;
        std::vector<Group> one;
        one.push_back(std::move(large[i]));
        regroup(one, part, [&](const Group& from, const std::string&, std::vector<DuplicateFile> members, const auto&) {
            sample_sets[i].push_back(Group{.size = from.size, .members = std::move(members), .wholes = {}});
        });
    }
    std::vector<Group> final_groups;
    std::size_t large_at = 0;
    for (Group& group : remaining) {
        if (group.size <= kStage2Above) {
            final_groups.push_back(std::move(group));
            continue;
        }
        for (Group& set : sample_sets[large_at++])
            final_groups.push_back(std::move(set));
    }
    if (cancelled(options))
        return counted(out, run);

    const std::uint64_t final_count = member_count(final_groups);
    if (final_count > 0) {
        ticker.set_total(core::saturating_add(total, final_count));
        const Digests full = hash_final(final_groups, run, ticker);
        if (cancelled(options))
            return counted(out, run);
        regroup(final_groups, full, [&](const Group& from, const std::string& digest, std::vector<DuplicateFile> members, const auto&) {
            result.push_back(build_duplicate_group(digest, from.size, std::move(members), !run.sampled(from)));
        });
    }
    finish(result);
    return counted(out, run);
}

std::vector<DuplicateGroup> find_duplicate_groups(SizeBuckets buckets, const PipelineOptions& options)
{
    return run_duplicate_pipeline(std::move(buckets), options).groups;
}

}  // namespace brisklane::duplicates
