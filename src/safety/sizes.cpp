#include "safety/sizes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "core/byte_sum.h"
#include "safety/path_guard.h"
#include "platform/unique_dir.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

using platform::UniqueDir;

UniqueDir open_dir_at(int parent_fd, const char* name)
{
    // O_NOFOLLOW: a folder swapped for a link after it was listed is refused, never followed.
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    UniqueDir dir(::fdopendir(fd));
    if (!dir)
        ::close(fd);
    return dir;
}

std::uint64_t block_bytes(const struct stat& st) { return core::saturating_mul(static_cast<std::uint64_t>(st.st_blocks), 512); }

bool is_dot_or_dot_dot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// One folder being walked: the subfolders still to visit and, unless it was closed to stay within
// the descriptor budget, its open stream.
struct Frame {
    UniqueDir dir;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
    // Set when the stream is closed early: the way to it from the walk's root, one name per
    // component, and how to recognise it there.
    std::vector<std::string> way;
    dev_t device = 0;
    ino_t inode = 0;
};

// Open streams one walk keeps on its stack; deeper ones close the oldest, which reopen from the
// walk's root when the walk gets back to them. Several walks run at once, so this stays far
// below the usual limit of 1,024 descriptors.
constexpr std::size_t kOpenFramesPerWalk = 32;

// The folder's current path as the kernel tells it, asked only when a stream is closed early,
// so the walk builds no path for the folders it never closes.
std::optional<std::string> current_path(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), path.data(), path.size());
        if (got < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(got) < path.size()) {
            path.resize(static_cast<std::size_t>(got));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The names leading from the folder `root_fd` to the folder `fd`, read from their current
// paths; nothing when `fd` does not lie below `root_fd` now.
std::optional<std::vector<std::string>> way_below(int root_fd, int fd)
{
    const auto root = current_path(root_fd);
    const auto path = current_path(fd);
    if (!root || !path || !path->starts_with(*root) || path->size() <= root->size())
        return std::nullopt;
    std::string_view rest = std::string_view(*path).substr(root->size());
    if (*root != "/" && rest.front() != '/')
        return std::nullopt;
    std::vector<std::string> way;
    for (const std::string_view name : path_components(rest))
        way.emplace_back(name);
    return way;
}

// Closes a waiting folder's stream; a folder whose way or identity cannot be read stays open.
void close_early(Frame& frame, int root_fd)
{
    const int fd = ::dirfd(frame.dir.get());
    struct stat st {};
    auto way = way_below(root_fd, fd);
    if (!way || ::fstat(fd, &st) != 0)
        return;
    frame.way = std::move(*way);
    frame.device = st.st_dev;
    frame.inode = st.st_ino;
    frame.dir.reset();
}

// Reopens a folder closed early, one component at a time from the walk's root and never
// through a link; a folder that is no longer the same one (removed, moved, or swapped) stays
// closed and its remaining subfolders are skipped.
bool reopen(Frame& frame, int root_fd)
{
    platform::UniqueFd at(::dup(root_fd));
    for (const std::string& name : frame.way) {
        if (!at)
            return false;
        at = platform::UniqueFd(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!at)
        return false;
    UniqueDir dir(::fdopendir(at.get()));
    if (!dir)
        return false;
    (void)at.release();
    struct stat st {};
    if (::fstat(::dirfd(dir.get()), &st) != 0 || st.st_dev != frame.device || st.st_ino != frame.inode)
        return false;
    frame.dir = std::move(dir);
    return true;
}

// Depth-first walk below the open folder `root` with an explicit stack, so the depth of a tree
// never reaches the call stack. `on_entry(dir_fd, entry)` handles one entry and answers whether
// it is a folder to descend into; `hand_off(child)` may take an opened subfolder to walk
// elsewhere (it returns false to leave it to this walk); it is asked only while other folders
// wait here. A folder stays on the stack while it still has subfolders to visit and leaves it
// before its last one is entered, so a long chain of single folders holds two descriptors at
// most; past `kOpenFramesPerWalk` waiting folders the oldest are closed and reopened later.
template <typename OnEntry, typename HandOff>
void walk_below(UniqueDir root, OnEntry on_entry, HandOff hand_off)
{
    std::vector<Frame> stack;
    std::size_t oldest_open = 0;  // every frame below this index was offered for closing
    // Folders closed early are reopened from here; one more descriptor for the walk's whole run.
    const platform::UniqueFd root_fd(::dup(::dirfd(root.get())));
    const auto push = [&](UniqueDir dir) {
        Frame frame{std::move(dir), {}, 0, {}, 0, 0};
        const int fd = ::dirfd(frame.dir.get());
        while (const dirent* entry = ::readdir(frame.dir.get())) {
            if (!is_dot_or_dot_dot(entry->d_name) && on_entry(fd, *entry))
                frame.subfolders.emplace_back(entry->d_name);
        }
        if (frame.subfolders.empty())
            return;
        stack.push_back(std::move(frame));
        if (stack.size() - oldest_open > kOpenFramesPerWalk && root_fd)
            close_early(stack[oldest_open++], root_fd.get());
    };
    push(std::move(root));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (!top.dir) {
            oldest_open = stack.size() - 1;
            if (!reopen(top, root_fd.get())) {
                stack.pop_back();
                continue;
            }
        }
        UniqueDir child = open_dir_at(::dirfd(top.dir.get()), top.subfolders[top.next].c_str());
        if (++top.next == top.subfolders.size()) {
            stack.pop_back();
            oldest_open = std::min(oldest_open, stack.size());
        }
        // A walker with nothing else left keeps its child: handing it off would only move the
        // same sequential work to another thread (a long chain of single folders).
        if (child && (stack.empty() || !hand_off(child)))
            push(std::move(child));
    }
}

// The shared state of one parallel walk.
struct ParallelWalk {
    HardLinkTable& table;
    tbb::task_group& group;
    std::atomic<std::uint64_t> total{0};
    std::atomic<int> queued{0};  // folders handed to the pool and not yet started
    int queue_limit = 2;
};

void record_link(HardLinkTable& table, const struct stat& st)
{
    const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const std::lock_guard lock(table.mutex);
    // Measured under the lock at the first meeting, so each file is measured once.
    auto [it, inserted] = table.files.try_emplace(id);
    if (inserted)
        it->second = LinkedFile{id.device, id.inode, 0, static_cast<std::uint64_t>(st.st_nlink), block_bytes(st)};
    ++it->second.seen;
}

// Adds a regular file to `sum`, or to the hard-link table when it has several links.
void count_file(HardLinkTable& table, const struct stat& st, std::uint64_t& sum)
{
    if (!S_ISREG(st.st_mode))
        return;
    if (st.st_nlink < 2)
        sum = core::saturating_add(sum, block_bytes(st));
    else
        record_link(table, st);
}

void walk_in_parallel(ParallelWalk& walk, UniqueDir root)
{
    std::uint64_t sum = 0;
    const auto on_entry = [&walk, &sum](int dir_fd, const dirent& entry) {
        // The entry type saves a status read for folders (their own blocks are not counted)
        // and for links and special files, which count nothing.
        if (entry.d_type == DT_DIR)
            return true;
        if (entry.d_type != DT_REG && entry.d_type != DT_UNKNOWN)
            return false;
        struct stat st {};
        if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode))
            return true;
        count_file(walk.table, st, sum);
        return false;
    };
    // Folders go to the pool only while it has few waiting, so idle workers always find one and
    // the rest of the tree stays on this worker's own stack.
    const auto hand_off = [&walk](UniqueDir& child) {
        if (walk.queued.load(std::memory_order_relaxed) >= walk.queue_limit)
            return false;
        walk.queued.fetch_add(1, std::memory_order_relaxed);
        walk.group.run([&walk, dir = child.release()] {
            walk.queued.fetch_sub(1, std::memory_order_relaxed);
            walk_in_parallel(walk, UniqueDir(dir));
        });
        return true;
    };
    walk_below(std::move(root), on_entry, hand_off);
    core::saturating_add_to(walk.total, sum);
}

UniqueDir open_top_dir(const fs::path& path)
{
    return open_dir_at(AT_FDCWD, path.c_str());
}

// Sequential sum of `measure(status)` over everything that is not a folder in the tree at `path`.
template <typename Measure>
std::uint64_t sequential_sum(const fs::path& path, Measure measure)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return measure(st);
    UniqueDir root = open_top_dir(path);
    if (!root)
        return 0;
    std::uint64_t total = 0;
    const auto on_entry = [&total, &measure](int dir_fd, const dirent& entry) {
        struct stat entry_st {};
        if (::fstatat(dir_fd, entry.d_name, &entry_st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(entry_st.st_mode))
            return true;
        total = core::saturating_add(total, measure(entry_st));
        return false;
    };
    walk_below(std::move(root), on_entry, [](UniqueDir&) { return false; });
    return total;
}

// The lexical form in which listed paths are compared: repeated and trailing separators and
// "." after the first component do not count; ".." is kept; letter case counts. The form is one
// text, the names joined by single separators, with where each name ends in it, so that the
// forms of the path's ancestors are its prefixes and nothing is built per ancestor.
struct ListedPath {
    std::string key;
    bool absolute = false;
    std::vector<std::size_t> ends;  // one past each name in `key`
};

ListedPath listed_path(std::string_view text)
{
    ListedPath out;
    out.absolute = !text.empty() && text.front() == '/';
    out.key.reserve(text.size() + 1);
    if (out.absolute)
        out.key += '/';
    bool first = true;
    while (!text.empty()) {
        const auto slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        if (!name.empty() && (name != "." || (first && !out.absolute))) {
            if (!out.ends.empty())
                out.key += '/';
            out.key += name;
            out.ends.push_back(out.key.size());
        }
        if (!name.empty())
            first = false;
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    return out;
}

// The form of the path's first `count` names: "/" or "" for none.
std::string_view key_of(const ListedPath& path, std::size_t count)
{
    return std::string_view(path.key).substr(0, count == 0 ? (path.absolute ? 1 : 0) : path.ends[count - 1]);
}

bool has_listed_ancestor(const ListedPath& path, const std::unordered_set<std::string_view>& listed)
{
    for (std::size_t count = path.ends.size(); count-- > 0;)
        if (listed.contains(key_of(path, count)))
            return true;
    return false;
}

struct MergedLink {
    LinkedFile file;
    std::size_t owner = 0;  // the first counted item whose walk met the file
};

}  // namespace

// Linux keeps no count of a file's unshared bytes, so the allocated blocks stand in for the
// private size. That is exact on file systems without clones (ext4) and an upper bound on those
// that share extents between reflinked files.
std::uint64_t private_size([[maybe_unused]] const fs::path& path, std::uint64_t blocks)
{
    return core::saturating_mul(blocks, 512);
}

std::uint64_t dir_size_parallel(const fs::path& path, HardLinkTable& table)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        std::uint64_t sum = 0;
        count_file(table, st, sum);
        return sum;
    }
    UniqueDir root = open_top_dir(path);
    if (!root)
        return 0;
    tbb::task_group group;
    ParallelWalk walk{table, group};
    walk.queue_limit = 2 * tbb::this_task_arena::max_concurrency();
    group.run([&walk, dir = root.release()] { walk_in_parallel(walk, UniqueDir(dir)); });
    group.wait();
    return walk.total.load();
}

DirMeasure measure_dir(const fs::path& path)
{
    HardLinkTable table;
    const std::uint64_t total = dir_size_parallel(path, table);
    return DirMeasure{total, std::move(table.files)};
}

DirMeasure measure_entry(const struct stat& st)
{
    HardLinkTable table;
    std::uint64_t total = 0;
    count_file(table, st, total);
    return DirMeasure{total, std::move(table.files)};
}

std::vector<std::uint64_t> measure_reclaimable_bytes(std::span<const MeasuredItem> items)
{
    std::vector<std::uint64_t> figures(items.size(), 0);
    std::vector<ListedPath> paths;
    paths.reserve(items.size());
    for (const auto& item : items)
        paths.push_back(listed_path(item.path));
    // Views into `paths`, which no longer changes.
    std::unordered_set<std::string_view> listed;
    listed.reserve(paths.size());
    for (const ListedPath& path : paths)
        listed.insert(key_of(path, path.ends.size()));

    std::unordered_set<std::string_view> met;
    met.reserve(paths.size());
    std::unordered_map<FileId, MergedLink, FileIdHash> merged;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const ListedPath& path = paths[index];
        if (!met.insert(key_of(path, path.ends.size())).second || has_listed_ancestor(path, listed))
            continue;  // counted by the earlier equal path or by the listed ancestor
        const DirMeasure* measure = items[index].measure;
        if (measure == nullptr)
            continue;
        figures[index] = measure->total;
        for (const auto& [id, file] : measure->links) {
            auto [it, inserted] = merged.try_emplace(id, MergedLink{file, index});
            if (!inserted)
                it->second.file.seen = core::saturating_add(it->second.file.seen, file.seen);
        }
    }
    // A linked file frees its bytes only when every one of its links goes.
    for (const auto& [id, link] : merged)
        if (link.file.seen >= link.file.link_count)
            figures[link.owner] = core::saturating_add(figures[link.owner], link.file.size);
    return figures;
}

std::uint64_t path_reclaimable_size(const fs::path& path)
{
    const DirMeasure measure = measure_dir(path);
    const MeasuredItem item{path.native(), &measure};
    return measure_reclaimable_bytes(std::span(&item, 1)).front();
}

std::uint64_t allocated_size(const fs::path& path)
{
    return sequential_sum(path, [](const struct stat& st) { return block_bytes(st); });
}

std::uint64_t apparent_length(const struct stat& st)
{
    return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : std::uint64_t{0};
}

std::uint64_t apparent_size(const fs::path& path)
{
    return sequential_sum(path, [](const struct stat& st) { return apparent_length(st); });
}

}  // namespace brisklane::safety
