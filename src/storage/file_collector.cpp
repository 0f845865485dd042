/*
 * Turns a set of root folders into one flat list of file records by walking them in rounds. The
 * roots are resolved and compared first, so that roots lying in no other root are walked in the
 * first round and nested ones later. Roots of one round run in parallel, each with its own visitor
 * that filters names, builds records and child jobs, and hands finished runs up to the parent
 * folder. The walks share a set of atomic flags through which an earlier round tells a later one
 * that a nested root has already been entered. Each root's result goes into its own slot, and the
 * slots are joined in the order the roots were given.
 */
#include "storage/file_collector.h"

#include <algorithm>
#include <exception>
#include <list>
#include <map>

#include <tbb/parallel_for.h>

#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "core/text.h"
#include "storage/file_category.h"
#include "storage/gitignore.h"
#include "storage/protected_prefixes.h"
#include "storage/scan_pool.h"
#include "storage/scan_registry.h"
#include "storage/scanner.h"
#include "storage/walker.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;

// Records travel up the tree as lists of runs: a folder splices its children's lists into its own
// in listing order, so a record is moved once into its run and once into the final list, however
// deep it lies.
using Runs = std::list<std::vector<CollectedFile>>;

// Paths no longer than this below the system root may still be an excluded system location.
constexpr std::size_t kLongestSystemPath = 32;

// Per-folder state of one walk. A child's job is filled in while its parent is listed; its results
// travel back through `runs` when the parent is finished.
struct CollectJob : walker::DirJob {
    std::string path;
    std::uint64_t device = 0;
    ProtectedPrefixes::Candidates candidates;
    // The folder's kept entries in listing order: a file (its record is in `files`) or a child folder.
    std::vector<CollectJob*> order;  // null marks the next record of `files`
    std::vector<CollectedFile> files;
    // Owns the children; `order` and the walker's child list hold plain pointers to them, so they
    // have to live until finish() has taken their runs.
    std::vector<std::unique_ptr<CollectJob>> child_jobs;
    Runs runs;
    // The ignore rules in force (null outside a repository), the folder's path below their
    // anchor and the folder's own verdict under them.
    std::shared_ptr<const IgnoreWalkRules> git;
    std::string git_relative;
    // Passed to verdict() for every entry of the folder, so an entry is judged with its folder's
    // result as the starting point.
    std::ptrdiff_t git_verdict = IgnoreWalkRules::kNoMatch;
    bool lists_git_entry = false;  // the listing holds ".git"
};

// A negative time becomes no time at all, because the unsigned cast would turn -1 into
// 18446744073709551615. The git state keeps its default, and callers set it when rules are in
// force.
CollectedFile record_for(std::string path, const walker::Status& s)
{
    return CollectedFile{
        .path = std::move(path),
        .size = s.size,
        .modified = s.modified_seconds < 0 ? std::nullopt : std::optional(static_cast<std::uint64_t>(s.modified_seconds)),
        .device = s.device,
        .inode = s.inode,
    };
}

// The folders of the roots nested in other roots, by identity: a walk that enters one marks it
// covered, so that root is not walked again on its own.
struct DirId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// `ids` and `covered` are parallel arrays. Once walking starts `ids` no longer changes, so
// parallel walks read it without a lock, and only the flags are written.
struct NestedRoots {
    std::vector<DirId> ids;
    // Atomics cannot be moved, so they sit behind a pointer; that keeps the struct itself movable.
    std::unique_ptr<std::atomic<bool>[]> covered;

    void mark_if_nested(std::uint64_t device, std::uint64_t inode) const
    {
        // There is no early exit, since the same folder can be listed under several roots and each
        // needs its flag. Relaxed order is enough: a flag only ever goes from false to true, and
        // it is read after the round that could set it has ended.
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i].device == device && ids[i].inode == inode)
                covered[i].store(true, std::memory_order_relaxed);
    }
};

class CollectWalk {
public:
    using Job = CollectJob;

    // Options and nested roots are kept by reference and must outlive the walk.
    CollectWalk(const CollectOptions& options, ProtectedPrefixes prefixes, const NestedRoots& nested)
        : options_(options), protected_(std::move(prefixes)), nested_(nested)
    {
    }

    bool cancelled() const { return options_.cancel && is_cancelled(*options_.cancel); }
    bool open_folder(const Job&) const { return !cancelled(); }
    void unreadable(const Job&, int) const {}

    bool keep_name(Job& job, std::string_view name) const
    {
        // Seen before any filter: a skipped ".git" still marks a repository.
        if (options_.git_aware && name == ".git")
            job.lists_git_entry = true;
        if (cancelled() || is_special_system_folder(name) || is_finder_metadata_file(name))
            return false;
        if (std::any_of(options_.skip_names.begin(), options_.skip_names.end(),
                [name](const std::string& skip) { return core::equals_ascii_ci(name, skip); }))
            return false;
        // Shortcut that avoids building a path for deep entries. With system root "/" the limit is
        // 1 + 32 = 33, so an 11-character name in "/data/projects/archive" (22 + 1 + 11 = 34) is
        // kept without a lookup. An excluded location longer than the limit would never be matched
        // here, so the constant has to grow with that table.
        if (job.path.size() + 1 + name.size() > options_.system_root.size() + kLongestSystemPath)
            return true;
        std::string path = job.path;
        append_path_component(path, name);
        return !is_excluded_system_path(path, options_.system_root);
    }

    void list(Job& job, const walker::Listing& listing, std::vector<walker::ChildDir<Job>>& children)
    {
        // At depth 0 collect_root has already loaded the rules, including those of a repository
        // around the root. Further down the switch must come before the loop, because records and
        // child jobs take their verdicts from the rules in force.
        if (job.lists_git_entry && job.depth > 0)
            enter_nested_repository(job);
        ProtectedPrefixes::Candidates next;
        for (const walker::Entry& e : listing.entries) {
            const std::string_view name = listing.name(e);
            if (!e.has_status || protected_.entry_protected(job.candidates, job.depth, name, next))
                continue;
            const walker::Status& s = e.status;
            if (s.is_regular()) {
                std::string path = job.path;
                append_path_component(path, name);
                // The online-only test is asked only about files without local blocks, and it
                // needs the full path, which is why the path is built first.
                if (s.has_no_local_blocks() && options_.is_dataless(path, s))
                    continue;
                job.files.push_back(record_for(std::move(path), s));
                job.files.back().git_state = git_state(job, name);
                job.order.push_back(nullptr);
            } else if (s.is_dir() && s.device == job.device) {
                // Only folders that passed the name, protection and device checks get here. A
                // nested root cut off by one of them stays unmarked and gets a walk of its own.
                nested_.mark_if_nested(s.device, s.inode);
                auto child = std::make_unique<Job>();
                child->path = job.path;
                append_path_component(child->path, name);
                child->device = job.device;
                child->candidates = next;
                if (job.git) {
                    child->git = job.git;
                    child->git_relative = git_relative(job, name);
                    child->git_verdict = job.git->verdict(job.git_verdict, child->git_relative, true);
                }
                // The raw pointer is taken before ownership moves into `child_jobs` below; the job
                // stays at the same heap address.
                children.push_back({child.get(), name, s.links});
                job.order.push_back(child.get());
                job.child_jobs.push_back(std::move(child));
            }
        }
    }

    // Needs every child to be finished, since it takes over their runs. For a listing of file a,
    // file b, folder D, file c the result is the run [a, b], then D's runs, then [c].
    void finish(Job& job) const
    {
        std::vector<CollectedFile> run;
        std::size_t next_file = 0;
        for (CollectJob* entry : job.order) {
            if (entry == nullptr) {
                run.push_back(std::move(job.files[next_file++]));
                continue;
            }
            // The exchange leaves `run` empty, ready for the files that follow this folder.
            if (!run.empty())
                job.runs.push_back(std::exchange(run, {}));
            // Splicing relinks list nodes, so no record is moved here and the child's list ends up
            // empty.
            job.runs.splice(job.runs.end(), entry->runs);
        }
        if (!run.empty())
            job.runs.push_back(std::move(run));
        // The runs now hold all results. `order` points at the children, so it is emptied before
        // they are destroyed.
        job.files = {};
        job.order = {};
        job.child_jobs.clear();
    }

    bool seed_root(Job& root, std::string_view path) { return protected_.seed_root(path, root.candidates); }

private:
    // Gives "a.c" directly at the anchor and "src/a.c" below "src", with no leading slash.
    static std::string git_relative(const Job& job, std::string_view name)
    {
        return job.git_relative.empty() ? std::string(name) : job.git_relative + "/" + std::string(name);
    }

    static GitState git_state(const Job& job, std::string_view name)
    {
        if (!job.git)
            return GitState::NoRepository;
        const auto verdict = job.git->verdict(job.git_verdict, git_relative(job, name), false);
        return job.git->ignored(verdict) ? GitState::Ignored : GitState::NotIgnored;
    }

    // Below a folder holding ".git" (links followed) only that repository's own top-level
    // ".gitignore" applies; the enclosing repository's rules stop there.
    static void enter_nested_repository(Job& job)
    {
        struct stat st {};
        if (::stat((job.path + "/.git").c_str(), &st) != 0)
            return;
        auto repo = load_repo_gitignores(job.path);
        // Without loadable rules the job keeps what it inherited from its parent.
        if (!repo)
            return;
        job.git = std::make_shared<const IgnoreWalkRules>(std::make_shared<const RepoIgnores>(std::move(*repo)), job.path);
        // The old path and verdict were relative to the enclosing repository's anchor and mean
        // nothing under the new one.
        job.git_relative.clear();
        job.git_verdict = job.git->anchor_verdict();
    }

    const CollectOptions& options_;
    ProtectedPrefixes protected_;
    const NestedRoots& nested_;
};

// Sums the run sizes first, so the output is allocated once; the records are moved out and the
// runs left hollow.
std::vector<CollectedFile> flatten(Runs& runs)
{
    std::size_t total = 0;
    for (const auto& run : runs)
        total += run.size();
    std::vector<CollectedFile> out;
    out.reserve(total);
    for (auto& run : runs)
        std::move(run.begin(), run.end(), std::back_inserter(out));
    return out;
}

// Gives an empty list for a root that has no readable status, is protected or is neither a file
// nor a folder, and when the cancel flag is already up. A root that is itself a regular file
// yields a single record without a walk.
std::vector<CollectedFile> collect_root(const CollectOptions& options, const std::vector<std::string>& protected_list,
    const NestedRoots& nested, const fs::path& root)
{
    const std::string root_text = root.string();
    const auto status = walker::status_at(AT_FDCWD, root_text.c_str());
    if (!status || (options.cancel && is_cancelled(*options.cancel)))
        return {};
    CollectWalk visitor(options, ProtectedPrefixes(protected_list), nested);
    CollectJob job;
    // Protection is tested on the normalized path, while records are built from the root text as
    // given.
    if (visitor.seed_root(job, safety::normalize_path(root).string()))
        return {};
    // Loaded before the file branch, because a single-file root gets a git state too.
    auto repo = options.git_aware ? load_repo_gitignores(root) : std::nullopt;
    if (status->is_regular()) {
        if (status->has_no_local_blocks() && options.is_dataless(root_text, *status))
            return {};
        CollectedFile record = record_for(root_text, *status);
        if (repo)
            record.git_state = is_path_ignored(repo->files, root, false) ? GitState::Ignored : GitState::NotIgnored;
        return {std::move(record)};
    }
    if (!status->is_dir() || is_pseudo_file_system_path(root, options.system_root))
        return {};
    job.path = root_text;
    job.relative = root_text;
    job.device = status->device;
    if (repo) {
        job.git = std::make_shared<const IgnoreWalkRules>(std::make_shared<const RepoIgnores>(std::move(*repo)), root);
        job.git_verdict = job.git->anchor_verdict();
    }
    walker::ParallelWalk<CollectWalk> walk(visitor, walker::default_descriptor_budget());
    walk.run(job);
    return flatten(job.runs);
}

// Compares whole components, so "/data/ab" is not inside "/data/a". Equal paths count as inside,
// and callers that care must tell them apart.
bool lies_inside(const fs::path& path, const fs::path& outer)
{
    auto p = path.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++p)
        if (p == path.end() || *p != *o)
            return false;
    return true;
}

// Keeps one entry per root at the same index, which the functions below rely on. A root that
// cannot be resolved falls back to its normalized form.
std::vector<fs::path> resolved_roots(const std::vector<fs::path>& roots)
{
    std::vector<fs::path> resolved;
    for (const fs::path& root : roots) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(fs::absolute(root, ec), ec);
        resolved.push_back(ec ? safety::normalize_path(root) : safety::normalize_path(real));
    }
    return resolved;
}

// For each root, the root it gives way to: an earlier equal root, or a root it lies in.
std::vector<std::optional<std::size_t>> outer_roots(const std::vector<fs::path>& resolved)
{
    // For /a/b, /a, /a the result is 1, nothing, 1. The `j < i` test lets only the later of two
    // equal roots give way; without it each would yield to the other and neither would be walked.
    std::vector<std::optional<std::size_t>> outer(resolved.size());
    for (std::size_t i = 0; i < resolved.size(); ++i)
        for (std::size_t j = 0; j < resolved.size() && !outer[i]; ++j)
            if (i != j && lies_inside(resolved[i], resolved[j]) && (resolved[i] != resolved[j] || j < i))
                outer[i] = j;
    return outer;
}

// The order of walking: the outer roots first, then the nested ones from the outermost in, so
// every walk that could cover a nested root has ended before that root's turn comes.
std::vector<std::vector<std::size_t>> walking_rounds(const std::vector<fs::path>& resolved,
                                                     const std::vector<std::optional<std::size_t>>& outer)
{
    std::vector<std::vector<std::size_t>> rounds(1);
    // Keyed by component count, which the map iterates in ascending order: "/a/b" counts 3 with
    // its root. Different roots of equal depth cannot contain one another, so they can share a
    // round.
    std::map<std::ptrdiff_t, std::vector<std::size_t>> nested_by_depth;
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        if (!outer[i])
            rounds.front().push_back(i);
        else if (resolved[i] != resolved[*outer[i]])  // an equal root is the same walk
            nested_by_depth[std::distance(resolved[i].begin(), resolved[i].end())].push_back(i);
    }
    for (auto& [depth, indices] : nested_by_depth)
        rounds.push_back(std::move(indices));
    return rounds;
}

// The folders of the nested roots by identity, read the way the walk reads its entries.
NestedRoots nested_roots(const std::vector<fs::path>& resolved, const std::vector<std::optional<std::size_t>>& outer,
                         std::vector<std::optional<std::size_t>>& watch_of)
{
    // `watch_of[i]` is root i's position in `ids` and `covered`, and stays empty for a root that
    // gives way to no other.
    NestedRoots nested;
    watch_of.assign(resolved.size(), std::nullopt);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const auto status = outer[i] ? walker::status_at(AT_FDCWD, resolved[i].c_str()) : std::nullopt;
        if (!status || !status->is_dir())
            continue;
        watch_of[i] = nested.ids.size();
        nested.ids.push_back({status->device, status->inode});
    }
    // Sized only now that the count is known; the flags start out false.
    nested.covered = std::make_unique<std::atomic<bool>[]>(nested.ids.size());
    return nested;
}

}  // namespace

// Compares resolved paths but returns the roots as the caller spelled them.
std::vector<fs::path> distinct_roots(const std::vector<fs::path>& roots)
{
    const auto outer = outer_roots(resolved_roots(roots));
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (!outer[i])
            kept.push_back(roots[i]);
    return kept;
}

std::expected<std::vector<CollectedFile>, std::string> collect_files(const CollectOptions& options)
{
    try {
        const std::vector<fs::path>& roots = options.roots;
        const auto resolved = resolved_roots(roots);
        const auto outer = outer_roots(resolved);
        std::vector<std::optional<std::size_t>> watch_of;
        const NestedRoots nested = nested_roots(resolved, outer, watch_of);
        const auto list = safety::user_protected_paths();
        const std::vector<std::string> protected_list = list && *list ? **list : std::vector<std::string>{};
        // One slot per root, so parallel tasks write without a lock and the output order does not
        // depend on which round a root was walked in.
        std::vector<std::vector<CollectedFile>> parts(roots.size());
        for (const std::vector<std::size_t>& round : walking_rounds(resolved, outer)) {
            // Chosen afresh for each round, after the previous one has ended, so the flags set by
            // all earlier walks are seen.
            std::vector<std::size_t> walk;
            for (const std::size_t i : round)
                if (!watch_of[i] || !nested.covered[*watch_of[i]].load())
                    walk.push_back(i);
            run_in_scan_pool([&] {
                tbb::parallel_for(std::size_t{0}, walk.size(),
                    [&](std::size_t k) { parts[walk[k]] = collect_root(options, protected_list, nested, roots[walk[k]]); });
            });
        }
        std::vector<CollectedFile> out;
        for (auto& part : parts) {
            // The first non-empty part is taken over whole, which spares moving its records one by
            // one.
            if (out.empty())
                out = std::move(part);
            else
                std::move(part.begin(), part.end(), std::back_inserter(out));
        }
        return out;
    } catch (const std::exception& e) {
        // An exception that reaches this point discards the parts gathered so far, so the caller
        // gets an error text and not a shortened list.
        return std::unexpected(std::string("Task join error: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("Task join error: unknown failure"));
    }
}

}  // namespace brisklane::storage
