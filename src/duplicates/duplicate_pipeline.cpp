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
    // What run_hash_jobs calls as files finish; nothing when no one listens, which spares the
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
// that gave its digest. `digests` is indexed like the members of all groups one after another.
template <typename OnSet>
void regroup(std::vector<Group>& groups, const Digests& digests, OnSet on_set)
{
    std::size_t at = 0;
    for (Group& group : groups) {
        std::vector<std::pair<std::string, std::vector<DuplicateFile>>> sets;
        std::unordered_map<std::string, std::size_t> index;
        for (DuplicateFile& file : group.members) {
            const auto& digest = digests[at++];
            if (!digest)
                continue;
            file.check = digest->check;
            const auto [it, fresh] = index.try_emplace(digest->text, sets.size());
            if (fresh)
                sets.emplace_back(digest->text, std::vector<DuplicateFile>{});
            sets[it->second].second.push_back(std::move(file));
        }
        for (auto& [digest, members] : sets)
            if (members.size() >= 2)
                on_set(group.size, digest, std::move(members));
    }
}

std::vector<const DuplicateFile*> members_of(const std::vector<Group>& groups)
{
    std::vector<const DuplicateFile*> all;
    for (const Group& group : groups)
        for (const DuplicateFile& file : group.members)
            all.push_back(&file);
    return all;
}

// What the stages of one run share: its options, the descriptors it may hold, and the count of
// files it could not read.
struct Run {
    const PipelineOptions& options;
    DescriptorBudget descriptors{DescriptorBudget::for_this_process()};
    std::atomic<std::uint64_t> unread{0};

    void note_failure(const std::string& path, const std::string& error)
    {
        if (is_unreadable(path, error))
            unread.fetch_add(1, std::memory_order_relaxed);
    }
};

// One digest per member of every group, each file on its own job.
template <typename Hash>
Digests hash_each(const std::vector<Group>& groups, Run& run, Hash hash, Ticker* ticker)
{
    const auto files = members_of(groups);
    Digests digests(files.size());
    run_hash_jobs(
        files.size(), run.options.permits, IoPriority::Background,
        [&](std::size_t i) -> std::size_t {
            if (cancelled(run.options))
                return 1;
            if (auto digest = hash(files[i]->path))
                digests[i] = std::move(*digest);
            else
                run.note_failure(files[i]->path, digest.error());
            return 1;
        },
        ticker ? ticker->counter() : std::function<void(std::size_t)>(), &run.descriptors);
    return digests;
}

// One job of the last stage: a group read side by side, or one file of a large group.
struct FinalJob {
    std::size_t group = 0;
    std::size_t first = 0;  // index of the group's first member among all members
    std::optional<std::size_t> member;  // one member alone; none: the whole group side by side
};

Digests hash_final(const std::vector<Group>& groups, Run& run, Ticker& ticker)
{
    const PipelineOptions& options = run.options;
    // A group read side by side holds a descriptor per member at once.
    const std::size_t side_by_side_most = std::min(kSideBySideMembers, run.descriptors.capacity());
    std::vector<FinalJob> jobs;
    std::size_t first = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const bool sampled = options.sample_limit && group.size > *options.sample_limit;
        if (!sampled && group.members.size() <= side_by_side_most)
            jobs.push_back(FinalJob{.group = g, .first = first, .member = std::nullopt});
        else
            for (std::size_t m = 0; m < group.members.size(); ++m)
                jobs.push_back(FinalJob{.group = g, .first = first, .member = m});
        first += group.members.size();
    }
    // The largest reads first, so one big group does not start last and hold up the stage.
    std::stable_sort(jobs.begin(), jobs.end(), [&groups](const FinalJob& a, const FinalJob& b) {
        const auto bytes = [&groups](const FinalJob& j) {
            const Group& g = groups[j.group];
            return core::saturating_mul(g.size, j.member ? 1 : g.members.size());
        };
        return bytes(a) > bytes(b);
    });
    const auto files_of = [&](std::size_t i) { return jobs[i].member ? std::size_t{1} : groups[jobs[i].group].members.size(); };
    Digests digests(first);
    run_hash_jobs(
        jobs.size(), options.permits, IoPriority::Background,
        [&](std::size_t i) -> std::size_t {
            const FinalJob& job = jobs[i];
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
            std::vector<fs::path> paths;
            for (const DuplicateFile& file : group.members)
                paths.emplace_back(file.path);
            auto found = hash_files_side_by_side(paths, group.size);
            run.unread.fetch_add(found.unreadable, std::memory_order_relaxed);
            std::move(found.digests.begin(), found.digests.end(), digests.begin() + static_cast<std::ptrdiff_t>(job.first));
            return group.members.size();
        },
        ticker.counter(), &run.descriptors, files_of);
    return digests;
}

std::size_t member_count(const std::vector<Group>& groups)
{
    std::size_t count = 0;
    for (const Group& group : groups)
        count += group.members.size();
    return count;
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
        candidates.push_back(Group{.size = bucket.size, .members = std::move(bucket.files)});
    const std::uint64_t total = member_count(candidates);
    Ticker ticker(options.progress);
    ticker.set_total(total);
    if (total == 0)
        return counted(out, run);

    const Digests prefixes = hash_each(candidates, run, hash_file_prefix_checked, &ticker);
    if (cancelled(options))
        return counted(out, run);
    std::vector<Group> remaining;
    regroup(candidates, prefixes, [&](std::uint64_t size, const std::string& digest, std::vector<DuplicateFile> members) {
        if (size <= kPrefixBytes)
            result.push_back(build_duplicate_group(digest, size, std::move(members), true));
        else
            remaining.push_back(Group{.size = size, .members = std::move(members)});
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
    const Digests samples = hash_each(large, run, hash_file_sampled_checked, nullptr);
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
        regroup(one, part,
                [&](std::uint64_t size, const std::string&, std::vector<DuplicateFile> members) {
                    sample_sets[i].push_back(Group{.size = size, .members = std::move(members)});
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
        regroup(final_groups, full, [&](std::uint64_t size, const std::string& digest, std::vector<DuplicateFile> members) {
            const bool verified = !options.sample_limit || size <= *options.sample_limit;
            result.push_back(build_duplicate_group(digest, size, std::move(members), verified));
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
