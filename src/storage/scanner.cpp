/*
 * Walks a folder with parallel workers and returns a tree of sized nodes, or an error text.
 * run_scan wraps scan_tree, which reads the root's status, builds the tree and hands a TreeWalk
 * visitor to the walker. The visitor decides whether to open a folder, filters names, turns a
 * listing into nodes and child jobs, and finally adds the subfolders' sizes and sorts. Sizes
 * therefore rise from the leaves, and a folder may be finished only after its subfolders. Workers
 * share the hard-link set and the online-only totals; nodes and names come from per-thread arenas
 * that the tree owns.
 */
#include "storage/scanner.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <unordered_set>

#include <tbb/enumerable_thread_specific.h>

#include "core/byte_sum.h"
#include "safety/path_guard.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "storage/scan_arena.h"
#include "storage/protected_prefixes.h"
#include "storage/scan_registry.h"
#include "storage/walker.h"

namespace brisklane::storage {

// A worker thread allocates from its own arena, so node arrays and names need no lock. They are
// released together with this object.
struct ScanTree::Storage {
    tbb::enumerable_thread_specific<ScanArena> arenas;
    // Kept on the heap beside the arenas because the root node points at its bytes: a short string
    // inside ScanTree itself would store them in the object, and moving the tree would leave that
    // pointer dangling.
    std::string root_name;
};

ScanTree::ScanTree(std::unique_ptr<Storage> storage, std::string root_path, std::string root_name)
    : storage_(std::move(storage)), root_path_(std::move(root_path))
{
    storage_->root_name = std::move(root_name);
    root_.name = storage_->root_name.data();
    root_.name_length = static_cast<std::uint32_t>(storage_->root_name.size());
}
// Defaulted here, where Storage is a complete type, as the unique_ptr needs to delete it. A move
// copies the root node's raw pointers, so the root of a moved-from tree must not be read.
ScanTree::ScanTree(ScanTree&&) noexcept = default;
ScanTree& ScanTree::operator=(ScanTree&&) noexcept = default;
ScanTree::~ScanTree() = default;

void append_path_component(std::string& base, std::string_view name)
{
    if (!base.empty() && base.back() != '/')
        base.push_back('/');
    base.append(name);
}

namespace {

using core::contains_ascii_ci;
using core::equals_ascii_ci;

bool is_cache_folder_name(std::string_view name) noexcept
{
    return equals_ascii_ci(name, "cache") || equals_ascii_ci(name, "caches");
}

// Whether paths below `folder` contain "/cache/" or "/caches/" already through `folder` itself.
bool below_cache_folder(std::string folder)
{
    // The added slash lets the folder's own name match: "/data/Cache" is tested as "/data/Cache/"
    // and hits, while "/data/mycache" does not, since the pattern wants a slash before the word.
    if (!folder.ends_with('/'))
        folder.push_back('/');
    return contains_ascii_ci(folder, "/cache/") || contains_ascii_ci(folder, "/caches/");
}

// The name of the root as bytes: its last named component, or the whole path when it has none.
std::string root_name_of(std::string_view path)
{
    std::string_view trimmed = path;
    // Stops at one character, so "///" ends as "/" and not as nothing. "/data/photos/" gives
    // "photos"; "/" and "a/.." have no usable last component and come back whole.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name == "/")
        name = path;
    return std::string(name);
}

// (device, inode) of multi-link files seen so far, split over shards so parallel workers rarely
// meet on one lock.
class SeenInodes {
public:
    // True for exactly one caller per (device, inode), even when workers race, because the lookup
    // and the insertion are one step under the shard's lock. Which link wins depends on timing.
    bool first_sighting(std::uint64_t device, std::uint64_t inode)
    {
        const std::uint64_t mixed = inode * 0x9E3779B97F4A7C15ull ^ device;
        Shard& shard = shards_[(mixed >> 58) % kShards];
        const std::lock_guard lock(shard.mutex);
        return shard.keys.insert(Key{device, inode}).second;
    }

private:
    // The device is part of the key because the walk may enter several volumes, and inode numbers
    // repeat between them.
    struct Key {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept { return k.inode * 0x9E3779B97F4A7C15ull ^ k.device; }
    };
    static constexpr std::size_t kShards = 64;
    struct alignas(64) Shard {
        std::mutex mutex;
        std::unordered_set<Key, KeyHash> keys;
    };
    std::array<Shard, kShards> shards_;
};

// Paths no longer than this below the system root may still be an excluded system location.
constexpr std::size_t kLongestSystemPath = 32;

// The macOS system volumes that the walk enters although they are separate devices.
constexpr std::array<std::string_view, 3> kForeignSystemVolumes = {
    "/System/Volumes/VM", "/System/Volumes/Recovery", "/System/Volumes/Preboot"};

// The full path of `name` inside the folder of `job`, joined from the names up the walk. Asked
// only for the rare file without local blocks, so jobs need not carry their paths.
std::string entry_path(const walker::DirJob& job, std::string_view name)
{
    // Collected from the entry up to the root job, whose `relative` is the whole root path, then
    // joined backwards: "f", "b", "a", "/data" becomes "/data/a/b/f". The parent jobs are still
    // alive, as each owns its child jobs until its own finish.
    std::vector<std::string_view> parts{name};
    for (const walker::DirJob* at = &job; at != nullptr; at = at->parent)
        parts.push_back(at->relative);
    std::string path(parts.back());
    for (auto part = parts.rbegin() + 1; part != parts.rend(); ++part)
        append_path_component(path, *part);
    return path;
}

// The visitor's state for one folder, made while its parent is listed, or by make_job for the
// root. `node` points into the parent's node array, and `child_jobs` owns the jobs below, whose
// addresses the walker is given.
struct TreeJob : walker::DirJob {
    ScanNode* node = nullptr;
    std::uint64_t device = 0;
    std::string short_path;  // the full path while it is short enough to be a system location
    bool path_known = false;
    bool list_children = true;
    bool in_cache_folder = false;
    ProtectedPrefixes::Candidates candidates;  // protected entries still ahead of this folder
    std::vector<std::unique_ptr<TreeJob>> child_jobs;
};

// Called by several workers at once, so what they share is guarded: `seen_` by its shard locks,
// the cloud totals by being atomic, the arenas by being per thread. `options_` and `arenas_` are
// references and must outlive the walk.
class TreeWalk {
public:
    using Job = TreeJob;

    TreeWalk(const ScanOptions& options, ProtectedPrefixes prefixes, tbb::enumerable_thread_specific<ScanArena>& arenas)
        : options_(options), protected_(std::move(prefixes)), arenas_(arenas)
    {
    }

    // A refused folder stays in the tree with size 0 and without the inaccessible mark; with
    // max_depth 1 the root is opened and its subfolders are not. A raised cancel flag refuses
    // folders in the same way, so scan_tree must check it again.
    bool open_folder(Job& job) const
    {
        if (options_.max_depth && job.depth >= *options_.max_depth)
            return false;
        return !(options_.cancel && is_cancelled(*options_.cancel));
    }

    void unreadable(Job& job, int /*error*/) const { job.node->inaccessible = true; }

    bool keep_name(const Job& job, std::string_view name) const
    {
        if (is_special_system_folder(name) || is_finder_metadata_file(name))
            return false;
        if (!job.path_known)
            return true;
        std::string path = job.short_path;
        append_path_component(path, name);
        // Readmission wins over exclusion, so a path that both tests match is kept.
        return is_readmitted_system_path(path, options_.system_root) || !is_excluded_system_path(path, options_.system_root);
    }

    void list(Job& job, const walker::Listing& listing, std::vector<walker::ChildDir<Job>>& children);
    void finish(Job& job) const;

    std::uint64_t cloud_bytes() const noexcept { return cloud_bytes_.load(); }
    std::uint64_t cloud_files() const noexcept { return cloud_files_.load(); }

    std::unique_ptr<Job> make_job(ScanNode* node, std::uint32_t depth, std::uint64_t device, std::string_view path,
        bool node_protected) const
    {
        auto job = std::make_unique<Job>();
        job->node = node;
        job->depth = depth;
        job->device = device;
        job->list_children = !node_protected && !(options_.prune_depth && depth + 1 > *options_.prune_depth);
        job->in_cache_folder = below_cache_folder(std::string(path));
        if (path.size() <= options_.system_root.size() + kLongestSystemPath) {
            job->short_path = path;
            job->path_known = true;
        }
        return job;
    }

    bool seed_root(Job& root, std::string_view root_path) { return protected_.seed_root(root_path, root.candidates); }

private:
    // Skip leaves no trace, Counted adds to the folder's totals without a node, Listed and Folder
    // get a node, and OnlineOnly goes into the scan-wide totals alone.
    enum class Kind : std::uint8_t { Skip, Counted, Listed, Folder, OnlineOnly };

    // Has a side effect: the first call for a hard-linked file claims its blocks and later ones
    // get 0. Call it once per entry, or the file's own second call would lose its size.
    std::uint64_t allocated_bytes(const walker::Status& s)
    {
        if (s.is_regular() && s.links > 1 && !seen_.first_sighting(s.device, s.inode))
            return 0;
        return core::saturating_mul(s.blocks, 512);
    }

    Kind classify(const Job& job, const walker::Listing& listing, const walker::Entry& e) const
    {
        if (!e.has_status)
            return Kind::Skip;
        const walker::Status& s = e.status;
        if (s.is_dir()) {
            // Another device means a mount point, which is left out unless it is one of the named
            // system volumes. Those lie within the short-path limit, so an unknown path is reason
            // enough to skip.
            if (s.device == job.device)
                return Kind::Folder;
            if (!job.path_known)
                return Kind::Skip;
            std::string path = job.short_path;
            append_path_component(path, listing.name(e));
            return std::find(kForeignSystemVolumes.begin(), kForeignSystemVolumes.end(), path) != kForeignSystemVolumes.end()
                ? Kind::Folder
                : Kind::Skip;
        }
        if (s.has_no_local_blocks() && options_.is_dataless(entry_path(job, listing.name(e)), s))
            return Kind::OnlineOnly;  // totalled on the root, in no folder
        return job.list_children && s.size >= options_.min_listed_file_size ? Kind::Listed : Kind::Counted;
    }

    const ScanOptions& options_;
    ProtectedPrefixes protected_;
    tbb::enumerable_thread_specific<ScanArena>& arenas_;
    SeenInodes seen_;
    std::atomic<std::uint64_t> cloud_bytes_{0};
    std::atomic<std::uint64_t> cloud_files_{0};
};

void TreeWalk::list(Job& job, const walker::Listing& listing, std::vector<walker::ChildDir<Job>>& children)
{
    ScanNode& dir = *job.node;
    // A first pass fixes the kinds and the number of nodes, so the array is allocated once at its
    // exact size. It must not move later, because child jobs keep pointers into it.
    std::vector<Kind> kinds(listing.entries.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const walker::Entry& e = listing.entries[i];
        kinds[i] = classify(job, listing, e);
        if (kinds[i] == Kind::OnlineOnly) {
            core::saturating_add_to(cloud_bytes_, e.status.size);
            cloud_files_.fetch_add(1, std::memory_order_relaxed);
        }
        kept += kinds[i] == Kind::Listed || kinds[i] == Kind::Folder;
    }

    ScanArena& arena = arenas_.local();
    ScanNode* nodes = arena.make_array<ScanNode>(kept);
    dir.children = nodes;
    dir.child_count = static_cast<std::uint32_t>(kept);
    ProtectedPrefixes::Candidates next;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if (kinds[i] == Kind::Skip || kinds[i] == Kind::OnlineOnly)
            continue;
        const walker::Status& s = listing.entries[i].status;
        const std::string_view name = listing.name(listing.entries[i]);
        const bool entry_protected = protected_.entry_protected(job.candidates, job.depth, name, next);
        if (kinds[i] == Kind::Counted) {
            dir.size = core::saturating_add(dir.size, s.size);
            dir.allocation_size = core::saturating_add(dir.allocation_size, allocated_bytes(s));
            continue;
        }
        ScanNode& node = nodes[slot++];
        node.name = arena.copy(name);
        node.name_length = static_cast<std::uint32_t>(name.size());
        node.modified = s.modified_seconds < 0 ? -1 : s.modified_seconds;
        node.is_protected = entry_protected;
        if (kinds[i] == Kind::Listed) {
            node.size = s.size;
            node.allocation_size = allocated_bytes(s);
            node.category = job.in_cache_folder ? FileCategory::Cache : classify_file(name);
            dir.size = core::saturating_add(dir.size, node.size);
            dir.allocation_size = core::saturating_add(dir.allocation_size, node.allocation_size);
            continue;
        }
        node.is_dir = true;
        node.category = FileCategory::Directory;
        auto child = std::make_unique<Job>();
        child->node = &node;
        child->device = s.device;
        // A child has depth job.depth + 1, so this is make_job's test one level down. With
        // prune_depth 2, a folder at depth 1 gives 0 + 2 > 2, false, and lists its children; one
        // at depth 2 gives 1 + 2 > 2 and does not.
        child->list_children = job.list_children && !entry_protected
            && !(options_.prune_depth && job.depth + 2 > *options_.prune_depth);
        child->in_cache_folder = job.in_cache_folder || is_cache_folder_name(name);
        if (job.path_known && job.short_path.size() + 1 + name.size() <= options_.system_root.size() + kLongestSystemPath) {
            child->short_path = job.short_path;
            append_path_component(child->short_path, name);
            child->path_known = true;
        }
        child->candidates = next;
        // The walker gets a plain pointer and the parent job keeps ownership; moving the
        // unique_ptr afterwards does not change the job's address. The name passed is the arena
        // copy, which outlasts the walk.
        children.push_back({child.get(), node.name_bytes(), s.links});
        job.child_jobs.push_back(std::move(child));
    }
}

void TreeWalk::finish(Job& job) const
{
    ScanNode& dir = *job.node;
    // Only folders are added here, since list has already summed the files, listed or not.
    for (const ScanNode& child : dir.child_span()) {
        if (!child.is_dir)
            continue;
        dir.size = core::saturating_add(dir.size, child.size);
        dir.allocation_size = core::saturating_add(dir.allocation_size, child.allocation_size);
    }
    // Child jobs point at nodes in the array sorted below, so they are dropped while each pointer
    // still means its own folder.
    job.child_jobs.clear();
    // The subfolders' nodes were needed to gather their sizes; a count of 0 now hides them, and
    // the totals stay.
    if (!job.list_children) {
        dir.child_count = 0;
        return;
    }
    // Largest allocation first, then largest apparent size. The sort is stable, so equal entries
    // keep their order in the listing.
    std::stable_sort(dir.children, dir.children + dir.child_count, [](const ScanNode& a, const ScanNode& b) {
        return a.allocation_size != b.allocation_size ? a.allocation_size > b.allocation_size : a.size > b.size;
    });
}

// Locations whose folders are unreadable without Full Disk Access.
constexpr std::array<std::string_view, 7> kFullDiskAccessFragments = {"/Library/Mail", "/Library/Safari",
    "/Library/Messages", "/Library/Application Support/com.apple.TCC", "/Library/Application Support/AddressBook",
    "/Library/Calendars", "/Library/Suggestions"};

// Depth first over the listed tree, without recursion, for an unreadable folder in one of those locations.
bool needs_full_disk_access(const ScanTree& tree)
{
    struct Frame {
        const ScanNode* node;
        std::uint32_t next_child;
        std::size_t path_length;
    };
    std::string path = tree.root_path();
    std::vector<Frame> stack{{&tree.root(), 0, path.size()}};
    // Tests `path` as it stands, so it must already be the node's own path. Fragments match
    // anywhere in it, which covers "/Library/Mail" as well as the same folder under a home
    // directory.
    const auto hit = [&](const ScanNode& node) {
        return node.is_dir && node.inaccessible && core::is_valid_utf8(path)
            && std::any_of(kFullDiskAccessFragments.begin(), kFullDiskAccessFragments.end(),
                [&](std::string_view f) { return path.find(f) != std::string::npos; });
    };
    if (hit(tree.root()))
        return true;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child == top.node->child_count) {
            stack.pop_back();
            continue;
        }
        // The index advances before the push below, which may reallocate the stack and invalidate
        // `top`.
        const ScanNode& child = top.node->children[top.next_child++];
        path.resize(top.path_length);
        append_path_component(path, child.name_bytes());
        if (hit(child))
            return true;
        if (child.child_count > 0)
            stack.push_back({&child, 0, path.size()});
    }
    return false;
}

void fill_leaf(ScanNode& node, const walker::Status& s, std::string_view path)
{
    node.size = s.size;
    node.allocation_size = core::saturating_mul(s.blocks, 512);
    node.category = classify_file(path);
}

}  // namespace

std::expected<ScanTree, std::string> scan_tree(const ScanOptions& options)
{
    // c_str() would end at an embedded NUL and the scan would measure another path, so such a root
    // fails as an invalid argument without a status call.
    const bool has_nul = options.root.find('\0') != std::string::npos;
    const auto status = has_nul ? std::nullopt : walker::status_at(AT_FDCWD, options.root.c_str());
    if (!status)
        return std::unexpected("Cannot access '" + core::lossy_utf8(options.root)
            + "': " + platform::os_error_text(has_nul ? EINVAL : errno));

    auto storage = std::make_unique<ScanTree::Storage>();
    auto& arenas = storage->arenas;
    ScanTree tree(std::move(storage), options.root, root_name_of(options.root));
    ScanNode& root = tree.root();
    root.modified = status->modified_seconds < 0 ? -1 : status->modified_seconds;

    if (!status->is_dir()) {
        fill_leaf(root, *status, options.root);
        root.is_protected = path_starts_with_any(options.root, options.protected_paths);
    } else {
        root.is_dir = true;
        root.category = FileCategory::Directory;
        TreeWalk visitor(options, ProtectedPrefixes(options.protected_paths), arenas);
        // Made as unprotected first, because seed_root needs the job to fill its candidates; the
        // answer for the root itself is applied to `list_children` afterwards.
        std::unique_ptr<TreeJob> job = visitor.make_job(&root, 0, status->device, options.root, false);
        root.is_protected = visitor.seed_root(*job, options.root);
        job->list_children = job->list_children && !root.is_protected;
        job->relative = options.root;
        // Pseudo file systems are never listed, not even as the root itself.
        if (!is_pseudo_file_system_path(options.root, options.system_root)) {
            walker::ParallelWalk<TreeWalk> walk(visitor, walker::default_descriptor_budget());
            walk.run(*job);
        }
        tree.cloud_skipped_bytes = visitor.cloud_bytes();
        tree.cloud_skipped_files = visitor.cloud_files();
    }
    // Checked after the walk so that a flag raised during the final folder still discards the
    // tree; a walk cut short would otherwise look complete, with sizes too small.
    if (options.cancel && is_cancelled(*options.cancel))
        return std::unexpected(std::string(kScanCancelled));
    tree.fda_skipped = needs_full_disk_access(tree);
    return tree;
}

// Errors that scan_tree returns, cancellation included, pass through unchanged; only exceptions
// get the prefix.
std::expected<ScanTree, std::string> run_scan(const ScanOptions& options)
{
    try {
        return scan_tree(options);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Scan task failed: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("Scan task failed: unknown failure"));
    }
}

}  // namespace brisklane::storage
