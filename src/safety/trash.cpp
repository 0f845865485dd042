#include "safety/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "safety/cloud_sync.h"
#include "safety/guard_identity.h"
#include "core/errcode.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "safety/sizes.h"
#include "core/text.h"
#include "safety/tree_at.h"
#include "core/volume_space.h"
#include "platform/dir_walk.h"
#include "platform/fd_write.h"
#include "platform/freedesktop_trash.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::os_error_text;
using platform::UniqueFd;

constexpr std::uint64_t kCopyHeadroomBytes = 1073741824;  // 1 GiB kept free on the home volume

// How one attempt of the direct way ended: only `Failed` goes on to the fallback. A move may
// be `Moved` with a `partial` note when part of the original stayed.
struct Attempt {
    enum class Kind { Moved, Refused, Failed } kind;
    std::string text;  // the name in the Trash, the refusal or the failure
    std::optional<std::string> partial;
};
Attempt moved(std::string name) { return {Attempt::Kind::Moved, std::move(name), std::nullopt}; }
Attempt refused(std::string text) { return {Attempt::Kind::Refused, std::move(text), std::nullopt}; }
Attempt failed(std::string text) { return {Attempt::Kind::Failed, std::move(text), std::nullopt}; }
Attempt failed_errno(int error) { return failed("move to ~/.Trash failed: " + os_error_text(error)); }

// The item's folder and its own name; nothing for a relative path or one whose last
// component is not a plain name ("/", "/a/..", "/a/.").
struct ItemParts {
    std::string parent;
    std::string name;
};
std::optional<ItemParts> item_parts(const fs::path& path)
{
    std::string text = path.string();
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
        return std::nullopt;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::size_t slash = text.rfind('/');
    std::string name = text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    std::string parent = text.substr(0, slash);
    if (parent.empty())
        parent = "/";
    return ItemParts{std::move(parent), std::move(name)};
}

bool has_final_name(const fs::path& path)
{
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const std::string_view name = text.substr(text.rfind('/') + 1);
    return !name.empty() && name != "." && name != ".." && name != "/";
}

// The folder opened for the rename, its real path as the kernel knows the descriptor, and the
// identities of it and of every folder above it (for the guard's judgement by identity).
struct OpenDir {
    UniqueFd fd;
    fs::path real_path;
    std::vector<platform::FileIdentity> ancestors;
    // Asked once for all the folder's items: its device, and whether its mount is read-only.
    dev_t device = 0;
    bool read_only = false;
};

// The real path of the open folder `fd`, which it then holds.
std::expected<OpenDir, int> described(UniqueFd fd)
{
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n < 0)
        return std::unexpected(errno);
    if (static_cast<std::size_t>(n) == sizeof buffer)
        return std::unexpected(ENAMETOOLONG);
    std::string real(buffer, static_cast<std::size_t>(n));
    // A folder removed while open keeps a descriptor whose path no longer leads to it.
    if (real.empty() || real.front() != '/' || real.ends_with(" (deleted)"))
        return std::unexpected(ENOENT);
    return OpenDir{std::move(fd), fs::path(real), {}, 0, false};
}

// An item's folder, opened as the kernel resolves its path (a longer path than the system takes
// fails with ENAMETOOLONG), with the identities above it.
std::expected<OpenDir, int> open_item_folder(const std::string& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errno);
    auto opened = described(std::move(fd));
    if (!opened)
        return opened;
    auto ancestors = platform::ancestor_identities(opened->fd.get());
    if (!ancestors)
        return std::unexpected(ancestors.error());
    opened->ancestors = std::move(*ancestors);
    struct stat st {};
    if (::fstat(opened->fd.get(), &st) != 0)
        return std::unexpected(errno);
    opened->device = st.st_dev;
    opened->read_only = platform::on_read_only_mount(opened->fd.get());
    return opened;
}

bool entry_exists(int dir, const std::string& name)
{
    struct stat st {};
    // Anything but "no such entry" counts as taken: a name that cannot be tested is not free.
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// One Trash that items of a group go to, its folders opened once and checked on their
// descriptors: the home Trash, or the Trash of one other volume.
struct Destination {
    OpenDir files;
    UniqueFd info;
    std::optional<fs::path> top;  // a volume's top folder: info files name paths relative to it
    dev_t device = 0;
};
using DestinationRef = std::shared_ptr<const Destination>;

// A Trash opened by the platform layer, ready for moves; its folders join the trees the group
// never moves anything out of.
std::expected<DestinationRef, int> destination_of(platform::OpenTrash trash, std::optional<fs::path> top,
                                                  ProtectedIdentities& identities)
{
    auto files = described(std::move(trash.files));
    if (!files)
        return std::unexpected(files.error());
    struct stat st {};
    if (::fstat(files->fd.get(), &st) != 0)
        return std::unexpected(errno);
    const fs::path root = files->real_path.parent_path();
    identities.add_tree(trash.root.get(), core::path_text(root));
    identities.add_tree(files->fd.get(), core::path_text(files->real_path));
    identities.add_tree(trash.info.get(), core::path_text(platform::trash_info_dir(root)));
    return std::make_shared<const Destination>(Destination{std::move(*files), std::move(trash.info), std::move(top), st.st_dev});
}

// One item judged on its opened folder and ready for its rename.
struct Prepared {
    std::size_t index = 0;
    std::shared_ptr<const OpenDir> parent;
    std::string name;
    struct stat item {};
    std::string shown;
    DestinationRef destination;
    unsigned number = 1;  // the name tried: 1 is the item's own, then "name 2", ...
};

// What the items of one group share: the judging context and the protected folders by
// identity, the home Trash, the Trash of each other volume met (null where that volume cannot
// hold one), each distinct parent folder opened once, the cloud folders' test, and where the
// user's list lies (read again, when it changed, for every item).
struct Group {
    const GuardContext& guard;
    const TrashGroupHooks& hooks;
    ProtectedIdentities identities;
    std::expected<DestinationRef, Attempt> home;
    std::map<dev_t, DestinationRef> volumes;
    std::map<std::string, std::expected<std::shared_ptr<const OpenDir>, int>> parents;
    CloudSyncCheck cloud;
    std::expected<fs::path, std::string> list_file;
};

std::expected<DestinationRef, Attempt> ready_home_trash(ProtectedIdentities& identities)
{
    const auto root = home_trash_root();
    if (!root)
        return std::unexpected(failed("HOME is not set"));
    auto trash = platform::open_home_trash(*root, ::geteuid());
    auto opened = trash ? destination_of(std::move(*trash), std::nullopt, identities) : std::unexpected(trash.error());
    if (!opened)
        return std::unexpected(failed(fmt::format("cannot access the Trash {}: {}", core::path_text(*root),
                                                  os_error_text(opened.error()))));
    // Earlier versions moved items into ~/.Trash: it is a Trash too, never moved into another.
    if (const auto legacy = legacy_trash_dir()) {
        const UniqueFd fd(::open(legacy->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            identities.add_tree(fd.get(), core::path_text(*legacy));
    }
    return *opened;
}

// The user's Trash of the volume holding the open folder `parent`, opened on the volume's top
// folder, which it finds by walking up from `parent`; nothing where the volume cannot hold one.
DestinationRef open_volume_destination(const OpenDir& parent, dev_t device, ProtectedIdentities& identities)
{
    auto top = platform::volume_top_at(parent.fd.get());
    if (!top)
        return nullptr;
    fs::path top_path = parent.real_path;
    for (std::size_t i = 0; i < top->levels; ++i)
        top_path = top_path.parent_path();
    // The volume's Trash folders are trees nothing is moved out of into a Trash: the shared
    // `.Trash` (moved, it would take every user's Trash with it) and this user's `.Trash-<uid>`,
    // whichever of them the move takes now.
    for (const std::string& name : {std::string(".Trash"), ".Trash-" + std::to_string(::geteuid())}) {
        const UniqueFd fd(::openat(top->fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            identities.add_tree(fd.get(), core::path_text(top_path / name));
    }
    auto trash = platform::open_volume_trash(top->fd.get(), ::geteuid(), platform::IfMissing::Make);
    if (!trash)
        return nullptr;
    auto opened = destination_of(std::move(trash->trash), top_path, identities);
    if (!opened || (*opened)->device != device)
        return nullptr;
    return *opened;
}

// Where an item whose folder is `parent` goes: the home Trash for the home volume, else its own
// volume's Trash, else (a volume that cannot hold one) the home Trash, which then takes a copy.
DestinationRef destination_for(Group& group, const OpenDir& parent)
{
    const DestinationRef& home = *group.home;
    if (parent.device == home->device)
        return home;
    auto [it, inserted] = group.volumes.try_emplace(parent.device, nullptr);
    if (inserted)
        it->second = open_volume_destination(parent, parent.device, group.identities);
    return it->second ? it->second : home;
}

const std::expected<std::shared_ptr<const OpenDir>, int>& parent_of(Group& group, const std::string& parent)
{
    auto [it, inserted] = group.parents.try_emplace(parent, std::unexpected(0));
    if (inserted) {
        auto opened = open_item_folder(parent);
        if (opened)
            it->second = std::make_shared<const OpenDir>(std::move(*opened));
        else
            it->second = std::unexpected(opened.error());
    }
    return it->second;
}

// The refusal of an item that is, or lies in, the protected folder `protecting`, by its real
// path or by its identity.
Attempt refused_as_protected(const fs::path& path, const std::string& shown, const std::string& protecting)
{
    // Usually the path became protected after the caller's check (a folder added to the
    // protected list meanwhile); when a link or a mount led elsewhere, the message names where.
    const std::string sentence = protecting == shown ? core::protected_trash_move_sentence(shown)
                                                     : core::resolves_to_protected_sentence(shown, protecting);
    return refused(core::refuse_protected_error(path, sentence));
}

// The direct way up to the rename: the cloud test, the Trash folder, the item's folder opened
// and judged where it really lies and by what it is on disk. The guard judged the path's text
// before; when the opened folder is the one it resolved, its verdict on the built-in tables
// stands, and only the user's list, which may have changed meanwhile, is read again. A path
// the kernel resolves to a protected folder another way (a bind mount) is refused by identity.
std::expected<Prepared, Attempt> prepare_move(Group& group, const GuardedPath& item, std::size_t index)
{
    const fs::path& path = item.path();
    const JudgedPath& judged = item.judged();
    if (group.cloud.contains(judged.normal, judged.real))
        return std::unexpected(refused(core::refuse_sync_root_error(path)));
    if (!group.home)
        return std::unexpected(group.home.error());
    if (!has_final_name(path))
        return std::unexpected(failed("target has no file name"));
    const auto parts = item_parts(path);
    if (!parts)
        return std::unexpected(failed("move to ~/.Trash failed: invalid input parameter"));
    const auto& parent = parent_of(group, parts->parent);
    if (!parent)
        return std::unexpected(failed_errno(parent.error()));
    // Nothing on a read-only volume can be removed: a copy into the Trash would only leave a
    // second copy behind, and the session would claim a move that never happened.
    if ((*parent)->read_only)
        return std::unexpected(failed_errno(EROFS));

    const std::string shown = core::path_text(path);
    const fs::path real_source = (*parent)->real_path / parts->name;
    const bool judged_here = judged.real && *judged.real == real_source;
    if ((!judged_here && is_protected_location(normalize_path(real_source), group.guard.canonical_homes))
        || is_user_protected(real_source, user_protected_paths(group.list_file)))
        return std::unexpected(refused_as_protected(path, shown, core::path_text(real_source)));
    if (!judged_here && group.cloud.contains(normalize_path(real_source), real_source))
        return std::unexpected(refused(core::refuse_sync_root_error(path)));
    Prepared prepared{index, *parent, parts->name, {}, shown, destination_for(group, **parent), 1};
    if (::fstatat(prepared.parent->fd.get(), prepared.name.c_str(), &prepared.item, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(failed_errno(errno));
    const std::vector<std::string> names = platform::path_names(real_source.native());
    if (auto protecting = group.identities.protecting((*parent)->ancestors, prepared.item, names))
        return std::unexpected(refused_as_protected(path, shown, *protecting));
    return prepared;
}

// The names given out so far in each Trash of a group.
using GivenNames = std::map<const Destination*, std::set<std::string>>;

// Whether `candidate` is free in the item's Trash: no entry of that name, no info file for it,
// and not given to another item of this group.
bool is_free_name(const Prepared& p, const std::string& candidate, GivenNames& given)
{
    const Destination& d = *p.destination;
    return !given[&d].contains(candidate) && !entry_exists(d.files.fd.get(), candidate)
           && !entry_exists(d.info.get(), platform::trashinfo_name(candidate));
}

// The info file's Path: absolute in the home Trash, relative to the top folder in a volume's.
std::string info_path_value(const Prepared& p)
{
    const fs::path real_source = p.parent->real_path / p.name;
    if (!p.destination->top)
        return real_source.native();
    return real_source.lexically_relative(*p.destination->top).native();
}

// Creates the info file of `candidate`, exclusively: an existing one (another program's move
// that took the name meanwhile) fails with EEXIST and is left alone.
std::expected<void, int> write_info(const Prepared& p, const std::string& candidate)
{
    const std::string name = platform::trashinfo_name(candidate);
    UniqueFd fd(::openat(p.destination->info.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(errno);
    const std::string text = platform::trashinfo_text(info_path_value(p), std::time(nullptr));
    if (auto written = platform::write_all(fd.get(), text); !written) {
        ::unlinkat(p.destination->info.get(), name.c_str(), 0);
        return std::unexpected(written.error());
    }
    return {};
}

void remove_info(const Prepared& p, const std::string& candidate)
{
    ::unlinkat(p.destination->info.get(), platform::trashinfo_name(candidate).c_str(), 0);
}

// Whether the file system refuses `name` in `dir` for its length.
bool too_long_in(int dir, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENAMETOOLONG;
}

// Whether the Trash cannot hold `candidate` for its length: the entry, or the info file that
// records it, whose name is longer by ".trashinfo". Such a name is not taken, it cannot be.
bool too_long_for_trash(const Prepared& p, const std::string& candidate)
{
    return too_long_in(p.destination->files.fd.get(), candidate)
           || too_long_in(p.destination->info.get(), platform::trashinfo_name(candidate));
}

// The next free name for the item from its current number on; nothing past the last number,
// nor once a name is too long for the Trash (every later number is longer still).
std::optional<std::string> next_free_name(Prepared& p, GivenNames& given)
{
    for (; p.number <= kLastTrashNumber; ++p.number) {
        std::string candidate = p.number == 1 ? p.name : numbered_trash_name(p.name, p.number);
        if (too_long_for_trash(p, candidate))
            return std::nullopt;
        if (is_free_name(p, candidate, given)) {
            given[p.destination.get()].insert(candidate);
            return candidate;
        }
    }
    return std::nullopt;
}

Attempt no_free_name(const Prepared& p)
{
    const std::string candidate = p.number == 1 ? p.name : numbered_trash_name(p.name, p.number);
    if (p.number <= kLastTrashNumber && too_long_for_trash(p, candidate))
        return failed(fmt::format("move to ~/.Trash failed: the name of '{}' is too long for the Trash to record: {}",
                                  p.shown, os_error_text(ENAMETOOLONG)));
    return failed(fmt::format("move to ~/.Trash failed: no free name for '{}' in ~/.Trash", p.name));
}

// What a removal after a copy left to say, when it left anything.
std::optional<std::string> partial_note(const Prepared& p, const CopiedRemoval& removal)
{
    if (removal.first_error != 0)
        return fmt::format("copied '{}' to ~/.Trash but could not remove the original: {}", p.shown,
                           os_error_text(removal.first_error));
    if (removal.kept != 0)
        return fmt::format("copied '{}' to ~/.Trash, but {} item(s) that changed while it was copied stayed in place",
                           p.shown, removal.kept);
    return std::nullopt;
}

// The copy and removal that replace a rename between volumes. The copy goes to `candidate`,
// which is free; `taken` is set when another program took it before the copy began. Only what
// was copied and is still unchanged is removed from the original.
Attempt move_across_volumes(const Group& group, const Prepared& p, const std::string& candidate, bool& taken)
{
    taken = false;
    const int trash_fd = p.destination->files.fd.get();
    const fs::path& trash_dir = p.destination->files.real_path;
    const std::uint64_t needed = core::saturating_add(allocated_size(p.parent->real_path / p.name), kCopyHeadroomBytes);
    std::uint64_t free_bytes = 0;
    if (group.hooks.free_bytes) {
        free_bytes = group.hooks.free_bytes(trash_dir);
    } else if (const auto space = core::volume_free_space(trash_dir)) {
        free_bytes = space->free_bytes;
    }
    if (free_bytes < needed)
        return failed(fmt::format("not enough free space on the home volume to copy '{}' into ~/.Trash", p.shown));

    auto copied = copy_tree_at(p.parent->fd.get(), p.name, trash_fd, candidate);
    if (!copied) {
        if (copied.error().created_top)
            (void)remove_tree_at(trash_fd, candidate);
        else if (copied.error().error == EEXIST)
            taken = true;
        return failed_errno(copied.error().error);
    }
    if (group.hooks.after_copy)
        group.hooks.after_copy(p.index);
    // An entry swapped for another one after its check is not the item that was copied.
    struct stat now {};
    if (::fstatat(p.parent->fd.get(), p.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != p.item.st_dev
        || now.st_ino != p.item.st_ino || static_cast<unsigned long long>(now.st_ino) != copied->inode) {
        (void)remove_tree_at(trash_fd, candidate);
        return failed("move to ~/.Trash failed: the item changed while it was copied");
    }
    const CopiedRemoval removal = remove_copied_tree_at(p.parent->fd.get(), *copied, trash_fd, candidate);
    // Nothing of the original went and it is still there: the copy would be a second item in
    // the Trash that the session claims as moved, so it goes again and the move fails.
    if (removal.removed == 0 && ::fstatat(p.parent->fd.get(), p.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && now.st_dev == p.item.st_dev && now.st_ino == p.item.st_ino) {
        (void)remove_tree_at(trash_fd, candidate);
        if (removal.first_error != 0)
            return failed(fmt::format("could not remove '{}' after copying it to ~/.Trash, so the copy was taken out again: {}",
                                      p.shown, os_error_text(removal.first_error)));
        return failed(fmt::format("'{}' changed while it was copied to ~/.Trash, so the copy was taken out again", p.shown));
    }
    Attempt done = moved(candidate);
    done.partial = partial_note(p, removal);
    return done;
}

// How one try of a name ended: moved, failed for good, or the name was taken meanwhile.
enum class Try { Done, Taken };

// The info file of `candidate`, then the rename to it (or, into the home Trash from another
// volume, the copy). The info file goes again when the entry did not arrive.
std::pair<Try, Attempt> try_name(const Group& group, const Prepared& p, const std::string& candidate)
{
    if (auto written = write_info(p, candidate); !written) {
        if (written.error() == EEXIST)
            return {Try::Taken, failed("")};
        return {Try::Done, failed_errno(written.error())};
    }
    if (::renameat2(p.parent->fd.get(), p.name.c_str(), p.destination->files.fd.get(), candidate.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {Try::Done, moved(candidate)};
    const int error = errno;
    std::pair<Try, Attempt> outcome{Try::Taken, failed("")};
    if (error == EXDEV && !p.destination->top) {
        bool taken = false;
        Attempt across = move_across_volumes(group, p, candidate, taken);
        outcome = {taken ? Try::Taken : Try::Done, std::move(across)};
    } else if (error != EEXIST) {
        outcome = {Try::Done, failed_errno(error)};
    }
    if (outcome.first == Try::Taken || outcome.second.kind != Attempt::Kind::Moved)
        remove_info(p, candidate);
    return outcome;
}

// The move of one prepared item to its planned name, and when another program took that name
// meanwhile, to the next free one (announced to the hooks first). The rename itself refuses to
// replace anything. Between volumes only the home Trash takes a copy: a volume's own Trash that
// the rename cannot reach is no place for one.
Attempt move_prepared(const Group& group, Prepared& p, std::string candidate, GivenNames& given)
{
    for (;;) {
        auto [tried, attempt] = try_name(group, p, candidate);
        if (tried == Try::Done)
            return attempt;
        ++p.number;
        auto next = next_free_name(p, given);
        if (!next)
            return no_free_name(p);
        candidate = std::move(*next);
        if (group.hooks.before_renames) {
            const PlannedMove again{p.index, candidate, p.destination->files.real_path.native()};
            if (auto ready = group.hooks.before_renames({&again, 1}); !ready)
                return failed("move to ~/.Trash failed: " + ready.error());
        }
    }
}

// The part of a group move under the Trash lock: free names for all, the hooks told at once, then
// for each item its info file and its rename. Results by position in `prepared`.
std::vector<Attempt> commit_group(const Group& group, std::vector<Prepared>& prepared)
{
    std::vector<Attempt> attempts(prepared.size(), failed(""));
    // The lock keeps this process's moves from racing for one free name, and a copy between
    // volumes whole. The tests before it judged the descriptors the renames use.
    std::lock_guard lock(trash_lock());
    GivenNames given;
    std::vector<PlannedMove> planned;
    std::vector<std::size_t> planned_at;  // position in `prepared` of each planned move
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        auto candidate = next_free_name(prepared[i], given);
        if (!candidate) {
            attempts[i] = no_free_name(prepared[i]);
            continue;
        }
        planned.push_back({prepared[i].index, std::move(*candidate), prepared[i].destination->files.real_path.native()});
        planned_at.push_back(i);
    }
    if (group.hooks.before_renames && !planned.empty()) {
        if (auto ready = group.hooks.before_renames(planned); !ready) {
            for (const std::size_t i : planned_at)
                attempts[i] = failed("move to ~/.Trash failed: " + ready.error());
            return attempts;
        }
    }
    for (std::size_t k = 0; k < planned.size(); ++k) {
        Prepared& p = prepared[planned_at[k]];
        attempts[planned_at[k]] = move_prepared(group, p, planned[k].candidate, given);
        if (attempts[planned_at[k]].kind == Attempt::Kind::Moved && group.hooks.after_move)
            group.hooks.after_move(p.index, attempts[planned_at[k]].text);
    }
    return attempts;
}

// Where the desktop offers its own move to the Trash, a failed direct way falls back on it. On
// Linux the desktop's move (gio) takes the very ways the direct one took, so nothing is left to try.
constexpr std::string_view kFallbackUnavailable = "not available on this platform";

std::expected<TrashMove, std::string> outcome_of(Attempt attempt, const fs::path& folder = {})
{
    if (attempt.kind == Attempt::Kind::Moved)
        return TrashMove{std::move(attempt.text), folder.native(), std::move(attempt.partial)};
    if (attempt.kind == Attempt::Kind::Refused)
        return std::unexpected(std::move(attempt.text));
    return std::unexpected(fmt::format("{} (Finder fallback also failed: {})", attempt.text, kFallbackUnavailable));
}

// One item moved as a group of one, the caller's hook told each name before its rename.
std::expected<std::string, std::string> move_one(const GuardedPath& item, const GuardContext& context,
                                                 const TrashMoveHooks& hooks)
{
    TrashGroupHooks group_hooks;
    if (hooks.before_rename)
        group_hooks.before_renames = [&hooks](std::span<const PlannedMove> planned) -> std::expected<void, std::string> {
            for (const PlannedMove& move : planned)
                if (auto ready = hooks.before_rename(move.candidate); !ready)
                    return ready;
            return {};
        };
    auto results = trash_items_safely({&item, 1}, context, group_hooks);
    auto& result = results.front();
    if (!result)
        return std::unexpected(std::move(result.error()));
    // Part of the original stayed: to a caller that knows only moved or not, that is not moved.
    if (result->partial)
        return std::unexpected(std::move(*result->partial));
    return std::move(result->name);
}

}  // namespace

std::mutex& trash_lock()
{
    static std::mutex lock;
    return lock;
}

std::optional<fs::path> home_trash_root()
{
    const auto home = core::home_dir();
    if (!home || !home->is_absolute())
        return std::nullopt;
    return platform::home_trash_root(*home);
}

std::optional<fs::path> home_trash_dir()
{
    const auto root = home_trash_root();
    if (!root)
        return std::nullopt;
    return platform::trash_files_dir(*root);
}

std::optional<fs::path> legacy_trash_dir()
{
    const auto home = core::home_dir();
    if (!home || !home->is_absolute())
        return std::nullopt;
    return *home / ".Trash";
}

NameParts split_trash_name(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string numbered_trash_name(std::string_view name, unsigned i)
{
    const NameParts parts = split_trash_name(name);
    std::string out = parts.stem + " " + std::to_string(i);
    if (parts.extension)
        out += "." + *parts.extension;
    return out;
}

std::expected<GuardedPath, ProtectedReason> guard_trash_path(const fs::path& path)
{
    return guard_trash_path(path, read_guard_context());
}

std::expected<GuardedPath, ProtectedReason> guard_trash_path(const fs::path& path, const GuardContext& context)
{
    ResolvedFolders folders;
    return guard_trash_path(path, context, folders);
}

std::expected<GuardedPath, ProtectedReason> guard_trash_path(const fs::path& path, const GuardContext& context,
                                                             ResolvedFolders& folders)
{
    JudgedPath judged = judge_path(path, context, &folders);
    if (judged.reason)
        return std::unexpected(std::move(*judged.reason));
    return GuardedPath(std::move(judged));
}

std::expected<std::string, std::string> trash_item_safely(const fs::path& path, const TrashMoveHooks& hooks)
{
    const GuardContext context = read_guard_context();
    auto guarded = guard_trash_path(path, context);
    if (!guarded)
        return std::unexpected(core::refuse_protected_error(path, core::protected_system_item_sentence(core::path_text(path))));
    return move_one(*guarded, context, hooks);
}

std::expected<std::string, std::string> trash_item_safely(const GuardedPath& item, const TrashMoveHooks& hooks)
{
    return move_one(item, read_guard_context(), hooks);
}

std::vector<std::expected<TrashMove, std::string>> trash_items_safely(std::span<const GuardedPath> items,
                                                                      const GuardContext& context,
                                                                      const TrashGroupHooks& hooks)
{
    std::vector<std::expected<TrashMove, std::string>> results(items.size(), std::unexpected(std::string()));
    Group group{context, hooks, read_protected_identities(context), std::unexpected(failed("")), {}, {}, CloudSyncCheck(context),
                protected_paths_file()};
    group.home = ready_home_trash(group.identities);
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto ready = prepare_move(group, items[i], i);
        if (ready)
            prepared.push_back(std::move(*ready));
        else
            results[i] = outcome_of(std::move(ready.error()));
    }
    if (prepared.empty())
        return results;
    std::vector<Attempt> attempts = commit_group(group, prepared);
    for (std::size_t k = 0; k < prepared.size(); ++k)
        results[prepared[k].index] = outcome_of(std::move(attempts[k]), prepared[k].destination->files.real_path);
    return results;
}

}  // namespace brisklane::safety
