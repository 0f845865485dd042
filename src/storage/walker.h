#pragma once  // src/storage/walker.h: the one parallel folder walker every storage scan is built on
//
// A walk lists each folder once through its own descriptor (openat + getdents64) and reads every
// entry's status relative to that descriptor (statx, links not followed), so no path is resolved
// from the root again deep in a tree. Each folder is one task on the oneTBB arena the caller runs
// in. Tasks never wait for their children: a folder is finished by whichever task completes its
// last child, and finishing walks up the parent chain in a loop, so neither the walk nor the
// summing recursion grows the stack with the depth of the tree.
//
// Descriptors: a folder keeps its descriptor open for its children only while fewer than
// `descriptor_budget` folders do so; past that, children are reached from an older open
// ancestor, one component at a time. A folder far from its open ancestor still keeps its own,
// so reaching a folder takes few opens, but only while fewer than twice the budget are open.
// The number of open descriptors is therefore bounded by twice the budget plus a few per worker,
// never by the depth of the tree, however far the walk runs ahead of folders still waiting.
//
// Order: of a folder's subfolders, the one with the fewest subfolders of its own (by its link
// count, where the file system keeps it) is walked next by the same task and the others become
// tasks, the fullest spawned first. A worker takes its newest task first, so the small folders
// beside a deep one are walked before it rather than left waiting, each holding its parent's
// descriptor, while the deep one runs ahead.
//
// Links and cycles: every open takes one name relative to a folder already open and checked,
// with O_NOFOLLOW, and every folder on the way must still be the one (device, inode) the walk
// opened before: a folder swapped for a link or renamed away while the walk runs is never
// followed. A folder that is one of its own ancestors (a bind mount, a looping FUSE file
// system) is not entered: it counts as unreadable with ELOOP. That check costs no walk up the
// chain unless another folder in progress has the same identity, so a deep chain is walked in
// time linear in its depth.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/task_group.h>

#include "platform/unique_fd.h"

namespace brisklane::storage::walker {

// One entry's status, read without following a symbolic link.
struct Status {
    std::uint64_t size = 0;    // apparent length in bytes
    std::uint64_t blocks = 0;  // 512-byte units, whatever the file system's block size
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::int64_t modified_seconds = 0;  // since 1970, fractions dropped (negative before 1970)
    std::uint32_t links = 0;
    std::uint32_t mode = 0;

    bool is_dir() const noexcept { return S_ISDIR(mode); }
    bool is_regular() const noexcept { return S_ISREG(mode); }
    // A length without any allocated block: a sparse local file, or an online-only placeholder
    // where a cloud service marks it so (storage/online_only.h).
    bool has_no_local_blocks() const noexcept { return is_regular() && size > 0 && blocks == 0; }
};

// The status of `name` inside the open folder `dir_fd` (AT_FDCWD: relative to the working
// folder; an empty name: the open file `dir_fd` itself, and with AT_FDCWD nothing, with errno
// ENOENT, as for a missing path); nothing when it cannot be read. Never follows a final
// symbolic link.
[[nodiscard]] std::optional<Status> status_at(int dir_fd, const char* name) noexcept;

// The names of one folder, in the order the file system returns them ("." and ".." left out).
// Each name is NUL-terminated inside `bytes`, so it can be handed to the system as is.
struct NameList {
    std::vector<char> bytes;
    std::vector<std::uint32_t> offsets;
    std::vector<unsigned char> types;  // the listing's DT_* hint per name (DT_UNKNOWN when it gives none)

    std::size_t size() const noexcept { return offsets.size(); }
    const char* c_str(std::size_t i) const noexcept { return bytes.data() + offsets[i]; }
    std::string_view name(std::size_t i) const noexcept;
};

// Appends the entries of the open folder `dir_fd` to `names`; an error while listing ends the
// listing with what was read so far (entries that fail to list are left out). True when the
// folder was listed to its end.
bool read_names(int dir_fd, NameList& names);

// Which folder a descriptor is open on, in the terms of Status (device and inode).
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

[[nodiscard]] inline FolderId folder_id(const Status& status) noexcept { return {status.device, status.inode}; }

// The identity of the open folder `fd`; nothing when its status cannot be read.
[[nodiscard]] std::optional<FolderId> folder_identity(int fd) noexcept;

// The folders of one walk between their opening and their finish, counted by identity. A folder
// finishes after everything below it, so its ancestors are always among them: a folder whose
// identity no other folder in progress has cannot be its own ancestor. Safe from any thread.
class FoldersInProgress {
public:
    FoldersInProgress();
    FoldersInProgress(const FoldersInProgress&) = delete;
    FoldersInProgress& operator=(const FoldersInProgress&) = delete;
    ~FoldersInProgress();

    // Counts `id` in; true when no other folder in progress had it.
    bool enter(const FolderId& id);
    // Counts one `id` out again.
    void leave(const FolderId& id);

private:
    struct Shards;
    std::unique_ptr<Shards> shards_;
};

// Opens the folder at `path` (O_NOFOLLOW: a final link is not followed) only while it is still
// the folder `expected` that its parent's listing saw; -1 with errno set otherwise (ESTALE for a
// folder renamed, replaced or reached through a link swapped in since). For walks that reopen
// folders by path rather than keeping a descriptor per level. Blocking.
[[nodiscard]] int open_listed_folder(const char* path, const FolderId& expected) noexcept;

struct DirJob;

// An open folder that pending descendants open relative to. Counts itself in `open_count`.
struct Anchor {
    Anchor(platform::UniqueFd descriptor, const DirJob* folder, std::atomic<int>& counter)
        : fd(std::move(descriptor)), owner(folder), open_count(counter)
    {
        open_count.fetch_add(1, std::memory_order_relaxed);
    }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
    ~Anchor() { open_count.fetch_sub(1, std::memory_order_relaxed); }

    platform::UniqueFd fd;
    const DirJob* owner;  // the job whose folder `fd` is open on
    std::atomic<int>& open_count;
};

// The engine's part of one folder waiting to be walked. A visitor derives its job from it.
struct DirJob {
    std::shared_ptr<Anchor> anchor;  // null for the root, which is opened from the working folder
    std::string relative;            // the root's path; every other folder's name in its parent
    DirJob* parent = nullptr;        // finished after this job; null for the root
    std::atomic<std::uint32_t> pending{1};
    std::uint32_t depth = 0;              // the root is 0
    std::uint32_t steps_from_anchor = 0;  // folders to open from the anchor's, this one included
    FolderId opened_as;                   // set once the folder is open
    bool in_progress = false;             // counted in the walk's FoldersInProgress until it finishes
};

// One listed entry: its name inside the listing and its status when it could be read.
struct Entry {
    std::uint32_t index = 0;  // into the folder's NameList
    bool has_status = false;
    Status status;
};

// One folder as the visitor sees it, after listing and reading every kept name's status.
struct Listing {
    NameList names;
    std::vector<Entry> entries;  // in listing order

    std::string_view name(const Entry& e) const noexcept { return names.name(e.index); }
};

// A child folder the visitor wants walked: its job (owned by the visitor, alive until the
// parent's `finish`), its name in the parent and its link count from the listing.
template <class Job>
struct ChildDir {
    Job* job;
    std::string_view name;
    std::uint32_t links = 0;  // two plus its subfolders on most Linux file systems; 1 or 0 where unknown
};

// Folders with more entries than this read their statuses in parallel chunks, so one huge
// folder does not leave every other worker idle.
inline constexpr std::size_t kParallelStatThreshold = 2048;

void read_statuses(int dir_fd, Listing& listing);

// The visitor's interface (all calls may come from any worker, each job from one at a time):
//   using Job = <type derived from DirJob>;
//   bool open_folder(Job&);                      // false: leave it unopened (cancelled, too deep)
//   void unreadable(Job&, int error);            // the folder could not be opened
//   bool keep_name(Job&, std::string_view name); // before its status is read
//   void list(Job&, const Listing&, std::vector<ChildDir<Job>>& children);
//   void finish(Job&);                           // every child has finished
template <class Visitor>
class ParallelWalk {
public:
    using Job = typename Visitor::Job;

    ParallelWalk(Visitor& visitor, int descriptor_budget) : visitor_(visitor), budget_(descriptor_budget) {}

    // Walks from `root` (its `relative` is the root path) and returns when every folder has
    // finished. An exception in a visitor call cancels the walk and propagates from here.
    void run(Job& root)
    {
        root.pending.store(1, std::memory_order_relaxed);
        group_.run([this, &root] { process(&root); });
        group_.wait();
    }

private:
    // A folder this many steps from its anchor becomes its children's anchor while fewer than
    // twice the budget are open, so reaching a folder rarely takes more than this many opens.
    static constexpr std::uint32_t kMostStepsFromAnchor = 32;

    // Walks `job` and then, in the same task, one of its children (a chain of single folders never
    // bounces between threads); the other children become tasks of their own.
    void process(Job* job)
    {
        while (job != nullptr)
            job = step(job);
    }

    Job* step(Job* job)
    {
        if (!visitor_.open_folder(*job)) {
            complete(job);
            return nullptr;
        }
        std::shared_ptr<Anchor> base = std::move(job->anchor);
        int error = 0;
        platform::UniqueFd fd = open_job(*job, base.get(), error);
        if (!fd) {
            visitor_.unreadable(*job, error);
            complete(job);
            return nullptr;
        }
        Listing listing;
        read_names(fd.get(), listing.names);
        listing.entries.reserve(listing.names.size());
        for (std::uint32_t i = 0; i < listing.names.size(); ++i)
            if (visitor_.keep_name(*job, listing.names.name(i)))
                listing.entries.push_back(Entry{.index = i});
        read_statuses(fd.get(), listing);

        std::vector<ChildDir<Job>> children;
        visitor_.list(*job, listing, children);
        // Fullest first, so the last, walked next, is the one with the fewest subfolders.
        std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.links > b.links; });
        Job* inline_child = children.empty() ? nullptr : schedule(job, children, std::move(base), std::move(fd));
        complete(job);
        return inline_child;
    }

    // Opens the folder of `job` from `base` (null: the root, from the working folder), sets its
    // identity and refuses a folder that is its own ancestor. Gives an invalid descriptor and
    // the reason in `error` when it cannot.
    platform::UniqueFd open_job(DirJob& job, const Anchor* base, int& error)
    {
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        platform::UniqueFd fd;
        if (base == nullptr) {
            fd = platform::UniqueFd(::openat(AT_FDCWD, job.relative.c_str(), kFlags));
        } else {
            // The folders between the anchor's and this one, innermost first.
            thread_local std::vector<DirJob*> way;
            way.clear();
            for (DirJob* at = &job; at != base->owner && at != nullptr; at = at->parent)
                way.push_back(at);
            int from = base->fd.get();
            for (std::size_t i = way.size(); i-- > 0;) {
                platform::UniqueFd next(::openat(from, way[i]->relative.c_str(), kFlags));
                if (!next) {
                    error = errno;
                    return {};
                }
                if (i > 0 && folder_identity(next.get()) != way[i]->opened_as) {
                    error = ESTALE;  // the folder on the way is not the one walked before
                    return {};
                }
                fd = std::move(next);
                from = fd.get();
            }
        }
        if (!fd) {
            error = errno;
            return {};
        }
        job.opened_as = folder_identity(fd.get()).value_or(FolderId{});
        if (!in_progress_.enter(job.opened_as) && is_own_ancestor(job)) {
            in_progress_.leave(job.opened_as);
            error = ELOOP;
            return {};
        }
        job.in_progress = true;
        return fd;
    }

    // Asked only when another folder in progress shares the identity (a bind mount shows one
    // folder in two places), so the chain is walked up only then.
    static bool is_own_ancestor(const DirJob& job)
    {
        for (const DirJob* up = job.parent; up != nullptr; up = up->parent)
            if (up->opened_as == job.opened_as)
                return true;
        return false;
    }

    // Prepares every child, spawns all but the last and returns the last for the caller to walk.
    Job* schedule(Job* job, const std::vector<ChildDir<Job>>& children, std::shared_ptr<Anchor> base, platform::UniqueFd fd)
    {
        // The root always anchors: nothing older is open.
        const int open = open_.load(std::memory_order_relaxed);
        const bool own_anchor = base == nullptr || budget_ > open
            || (job->steps_from_anchor >= kMostStepsFromAnchor && 2 * budget_ > open);
        std::shared_ptr<Anchor> anchor = own_anchor ? std::make_shared<Anchor>(std::move(fd), job, open_) : std::move(base);
        for (const ChildDir<Job>& child : children) {
            child.job->parent = job;
            child.job->depth = job->depth + 1;
            child.job->anchor = anchor;
            child.job->steps_from_anchor = own_anchor ? 1 : job->steps_from_anchor + 1;
            child.job->relative.assign(child.name);
        }
        job->pending.fetch_add(static_cast<std::uint32_t>(children.size()), std::memory_order_relaxed);
        for (std::size_t i = 0; i + 1 < children.size(); ++i)
            group_.run([this, j = children[i].job] { process(j); });
        return children.back().job;
    }

    void complete(DirJob* job)
    {
        while (job != nullptr) {
            if (job->pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return;
            DirJob* parent = job->parent;
            if (job->in_progress)
                in_progress_.leave(job->opened_as);
            visitor_.finish(static_cast<Job&>(*job));
            job = parent;
        }
    }

    Visitor& visitor_;
    const int budget_;
    std::atomic<int> open_{0};
    FoldersInProgress in_progress_;
    tbb::task_group group_;
};

// How many folders may hold their descriptor open for their children at once: a quarter of the
// process's descriptor limit, between 16 and 1024, so a walk never starves the rest of the program.
[[nodiscard]] int default_descriptor_budget();

}  // namespace brisklane::storage::walker
