#include "safety/restore_entry.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <span>
#include <vector>

#include "core/byte_sum.h"
#include "core/text.h"
#include "platform/dir_walk.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"
#include "safety/tree_at.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::os_error_text;
using platform::UniqueFd;

// The name a copy back across volumes is made under beside its place until it is whole, so a
// restore killed midway never leaves a short file at the original path. It is named after the
// Trash entry's inode, so the next restore of that entry knows a leftover as its own.
std::string restoring_name(const struct stat& entry) { return ".brisklane-restoring-" + std::to_string(entry.st_ino); }

// Copies the entry `from` of folder `from_dir` back as the new entry `to` of folder `to_dir`, as
// the move to the Trash copies, under a temporary name renamed to `to` (never replacing
// anything) once the copy is whole; then only what is still exactly what was copied leaves the
// Trash.
std::expected<void, std::string> copy_back(int from_dir, const std::string& from, int to_dir, const std::string& to)
{
    struct stat entry {};
    if (::fstatat(from_dir, from.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(os_error_text(errno));
    const std::string temporary = restoring_name(entry);
    (void)remove_tree_at(to_dir, temporary);  // what a restore killed midway left
    auto copied = copy_tree_at(from_dir, from, to_dir, temporary);
    if (!copied) {
        if (copied.error().created_top)
            (void)remove_tree_at(to_dir, temporary);
        return std::unexpected(os_error_text(copied.error().error));
    }
    struct stat now {};
    if (::fstatat(from_dir, from.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || static_cast<unsigned long long>(now.st_dev) != copied->device
        || static_cast<unsigned long long>(now.st_ino) != copied->inode) {
        (void)remove_tree_at(to_dir, temporary);
        return std::unexpected("the entry in the Trash changed while it was copied back");
    }
    if (::renameat2(to_dir, temporary.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        (void)remove_tree_at(to_dir, temporary);
        return std::unexpected(error == EEXIST ? std::string(kSomethingThere) : os_error_text(error));
    }
    const CopiedRemoval removal = remove_copied_tree_at(from_dir, *copied, to_dir, to);
    // The item is back either way; what could not leave the Trash stays there, whole.
    if (removal.first_error != 0 || removal.kept != 0)
        std::cerr << "Restored " << to << " but part of its copy stayed in the Trash\n";
    return {};
}

// Puts the entry `from` of folder `from_dir` back as the new entry `to` of folder `to_dir`: one
// rename that never replaces anything, or between volumes the copy above.
std::expected<void, std::string> move_back(int from_dir, const std::string& from, int to_dir, const std::string& to)
{
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EXDEV)
        return std::unexpected(os_error_text(errno));
    return copy_back(from_dir, from, to_dir, to);
}

bool same_file_bytes_at(int dir_a, const std::string& a, int dir_b, const std::string& b)
{
    const UniqueFd left(::openat(dir_a, a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    const UniqueFd right(::openat(dir_b, b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return left && right && same_bytes_at(left.get(), right.get());
}

// Where a joined entry lies: its place, and its path in the Trash (for what staying takes).
struct JoinedEntry {
    fs::path target;
    fs::path in_trash;
};

void rejoin_entry(int from, int into, const std::string& name, const JoinedEntry& entry, PutBack& done);

// Joins the Trash folder `name` of `trash_dir` with the folder `original_name` of `parent_dir`
// (the item's place, `joined.target`): entries missing at the place come back, folders on both
// sides are joined in turn, a file identical to the one at its place leaves the Trash, anything
// else stays in the Trash. The Trash folder goes once it is empty.
void rejoin_at(int trash_dir, const std::string& name, int parent_dir, const std::string& original_name,
               const JoinedEntry& joined, PutBack& done)
{
    const auto open_folder = [](int dir, const std::string& entry) -> std::expected<UniqueFd, int> {
        UniqueFd fd(::openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return std::unexpected(errno);
        return fd;
    };
    auto from = open_folder(trash_dir, name);
    auto into = open_folder(parent_dir, original_name);
    auto names = from ? list_names_at(from->get()) : std::unexpected(from.error());
    if (!into || !names)
        return done.stay(os_error_text(!into ? into.error() : names.error()), joined.in_trash);
    for (const std::string& child : *names)
        rejoin_entry(from->get(), into->get(), child, {joined.target / child, joined.in_trash / child}, done);
    ::unlinkat(trash_dir, name.c_str(), AT_REMOVEDIR);  // fails, harmlessly, while anything stayed
}

void rejoin_entry(int from, int into, const std::string& name, const JoinedEntry& entry, PutBack& done)
{
    const fs::path& target = entry.target;
    const auto stay = [&](std::string why) { done.stay(std::move(why), entry.in_trash); };
    struct stat there {};
    struct stat here {};
    if (::fstatat(from, name.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0)
        return;  // taken out of the Trash meanwhile
    if (::fstatat(into, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return stay(os_error_text(errno));
        if (check_safe_path(target))
            return stay("the original path " + core::path_text(target) + " is a protected location");
        if (auto moved = move_back(from, name, into, name); !moved)
            return stay(moved.error());
        done.back = true;
        return;
    }
    if (S_ISDIR(here.st_mode) && S_ISDIR(there.st_mode))
        return rejoin_at(from, name, into, name, entry, done);
    // The file at its place is the one the copy came from, still unchanged: the copy adds nothing.
    if (S_ISREG(here.st_mode) && S_ISREG(there.st_mode) && same_file_bytes_at(from, name, into, name)) {
        ::unlinkat(from, name.c_str(), 0);
        return;
    }
    stay("something else already exists at " + core::path_text(target));
}

// How many of `names`, a path's, name the home folder the path lies in (the longest of both
// forms of the guard's homes); 0 outside every home.
std::size_t home_names_above(std::span<const std::string> names)
{
    std::vector<fs::path> homes = guard_homes();
    const std::vector<fs::path> canonical = canonical_guard_homes();
    homes.insert(homes.end(), canonical.begin(), canonical.end());
    std::size_t longest = 0;
    for (const fs::path& home : homes) {
        const std::vector<std::string> home_names = platform::path_names(home.native());
        if (home_names.size() <= names.size() && home_names.size() > longest
            && std::equal(home_names.begin(), home_names.end(), names.begin()))
            longest = home_names.size();
    }
    return longest;
}

// The folder an item goes back into, reached one component at a time without following a link
// and made where missing the same way: whoever can replace a folder on the way (a shared or
// synced one) with a link would otherwise choose where the item lands. Only the home folder
// itself is reached as the kernel resolves it, since the links above it are the system's. A
// link on the way keeps the item in the Trash, with that reason. The folder reached is judged
// once more where it really lies.
std::expected<UniqueFd, std::string> open_target_folder(const fs::path& original)
{
    const std::vector<std::string> names = platform::path_names(original.parent_path().native());
    const std::size_t home_size = home_names_above(names);
    fs::path start = "/";
    for (std::size_t i = 0; i < home_size; ++i)
        start /= names[i];
    const UniqueFd base(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base)
        return std::unexpected(os_error_text(errno));
    auto parent = platform::open_dir_at(base.get(), std::span(names).subspan(home_size), platform::OnLink::Refuse, 0777);
    if (!parent) {
        fs::path stop = start;
        for (std::size_t i = home_size; i < names.size() && i <= home_size + parent.error().at; ++i)
            stop /= names[i];
        const std::string shown = core::path_text(stop);
        if (parent.error().error == ELOOP)
            return std::unexpected("the folder " + shown + " on the way to the original path is now a symbolic link");
        if (parent.error().error == ENOTDIR)
            return std::unexpected(shown + " on the way to the original path is no folder now");
        return std::unexpected(os_error_text(parent.error().error));
    }
    std::error_code ec;
    const fs::path real_parent = fs::read_symlink("/proc/self/fd/" + std::to_string(parent->get()), ec);
    if (ec)
        return std::unexpected(os_error_text(ec.value()));
    const fs::path real_target = real_parent / original.filename();
    if (is_protected_location(normalize_path(real_target), canonical_guard_homes()) || is_user_protected(real_target))
        return std::unexpected("the original folder resolves to the protected location " + core::path_text(real_target));
    return std::move(*parent);
}

}  // namespace

void PutBack::stay(std::string why, const fs::path& entry)
{
    ++stayed_count;
    stayed_bytes = core::saturating_add(stayed_bytes, path_reclaimable_size(entry));
    if (!stayed)
        stayed = std::move(why);
}

std::expected<PutBack, std::string> put_entry_back(const fs::path& trash_dir, const std::string& source, const fs::path& original,
                                                   Return how, const RestoreHooks& hooks)
{
    UniqueFd trash(::open(trash_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash)
        return std::unexpected(os_error_text(errno));
    auto parent = open_target_folder(original);
    if (!parent)
        return std::unexpected(parent.error());
    if (hooks.before_rename)
        hooks.before_rename(original);
    const std::string name = original.filename().string();
    PutBack done;
    if (how == Return::ToFreePath) {
        if (auto moved = move_back(trash.get(), source, parent->get(), name); !moved)
            return std::unexpected(moved.error());
        done.back = true;
        return done;
    }
    if (how == Return::AlreadyBack) {
        if (!same_file_bytes_at(trash.get(), source, parent->get(), name))
            return std::unexpected(std::string(kSomethingThere));
        ::unlinkat(trash.get(), source.c_str(), 0);
        done.back = true;
        return done;
    }
    rejoin_at(trash.get(), source, parent->get(), name, {original, trash_dir / source}, done);
    if (done.stayed && !done.back)
        return std::unexpected(*done.stayed);
    return done;
}


}  // namespace brisklane::safety
