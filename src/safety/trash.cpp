#include "safety/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "safety/cloud_sync.h"
#include "core/errcode.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"
#include "core/text.h"
#include "safety/tree_at.h"
#include "core/volume_space.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::os_error_text;
using platform::UniqueFd;

constexpr std::uint64_t kCopyHeadroomBytes = 1073741824;  // 1 GiB kept free on the home volume

// How one attempt of the direct way ended: only `Failed` goes on to the fallback.
struct Attempt {
    enum class Kind { Moved, Refused, Failed } kind;
    std::string text;  // the name in the Trash, the refusal or the failure
};
Attempt moved(std::string name) { return {Attempt::Kind::Moved, std::move(name)}; }
Attempt refused(std::string text) { return {Attempt::Kind::Refused, std::move(text)}; }
Attempt failed(std::string text) { return {Attempt::Kind::Failed, std::move(text)}; }
Attempt failed_errno(int error) { return failed("move to ~/.Trash failed: " + os_error_text(error)); }

// The item's folder and its own name; nothing for a relative path or one whose last
// component is not a plain name ("/", "/a/..", "/a/.").
struct ItemParts {
    fs::path parent;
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
    return ItemParts{parent.empty() ? fs::path("/") : fs::path(parent), std::move(name)};
}

bool has_final_name(const fs::path& path)
{
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::string name = text.substr(text.rfind('/') + 1);
    return !name.empty() && name != "." && name != ".." && name != "/";
}

// The folder opened for the rename and its real path as the kernel knows the descriptor.
struct OpenDir {
    UniqueFd fd;
    fs::path real_path;
};
std::expected<OpenDir, int> real_dir_path(const fs::path& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errno);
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
    return OpenDir{std::move(fd), fs::path(real)};
}

bool entry_exists(int dir, const std::string& name)
{
    struct stat st {};
    // Anything but "no such entry" counts as taken: a name that cannot be tested is not free.
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The copy and removal that replace a rename between volumes. The copy goes to `candidate`,
// which is free; `taken` is set when another program took it before the copy began.
Attempt move_across_volumes(const OpenDir& parent, const std::string& name, const struct stat& item, int trash_fd,
                            const std::string& candidate, const fs::path& trash_dir, const std::string& shown,
                            bool& taken)
{
    taken = false;
    const std::uint64_t needed = core::saturating_add(allocated_size(parent.real_path / name), kCopyHeadroomBytes);
    const auto space = core::volume_free_space(trash_dir);
    const std::uint64_t free_bytes = space ? space->free_bytes : 0;
    if (free_bytes < needed)
        return failed(fmt::format("not enough free space on the home volume to copy '{}' into ~/.Trash", shown));

    if (auto copied = copy_tree_at(parent.fd.get(), name, trash_fd, candidate); !copied) {
        if (copied.error().created_top)
            (void)remove_tree_at(trash_fd, candidate);
        else if (copied.error().error == EEXIST)
            taken = true;
        return failed_errno(copied.error().error);
    }
    // The original is removed only if the entry is still the item that was copied.
    struct stat now {};
    if (::fstatat(parent.fd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != item.st_dev
        || now.st_ino != item.st_ino) {
        (void)remove_tree_at(trash_fd, candidate);
        return failed("move to ~/.Trash failed: the item changed while it was copied");
    }
    if (auto removed = remove_tree_at(parent.fd.get(), name); !removed)
        return failed(fmt::format("copied '{}' to ~/.Trash but could not remove the original: {}", shown,
                                  os_error_text(removed.error())));
    return moved(candidate);
}

// Tries the item's own name, then the numbered names, until a rename takes one. The test of a
// name and the rename are separate steps, so the rename itself refuses to replace: a name that
// another program took in between is passed over.
Attempt move_to_free_name(const OpenDir& parent, const std::string& name, const struct stat& item, int trash_fd,
                          const fs::path& trash_dir, const std::string& shown, const TrashMoveHooks& hooks)
{
    for (unsigned i = 1; i <= kLastTrashNumber; ++i) {
        const std::string candidate = i == 1 ? name : numbered_trash_name(name, i);
        if (entry_exists(trash_fd, candidate))
            continue;
        if (hooks.before_rename)
            if (auto ready = hooks.before_rename(candidate); !ready)
                return failed("move to ~/.Trash failed: " + ready.error());
        if (::renameat2(parent.fd.get(), name.c_str(), trash_fd, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return moved(candidate);
        const int error = errno;
        if (error == EEXIST)
            continue;
        if (error != EXDEV)
            return failed_errno(error);
        bool taken = false;
        Attempt across = move_across_volumes(parent, name, item, trash_fd, candidate, trash_dir, shown, taken);
        if (!taken)
            return across;
    }
    return failed(fmt::format("move to ~/.Trash failed: no free name for '{}' in ~/.Trash", name));
}

Attempt rename_into_trash(const fs::path& path, const fs::path& trash_dir, const TrashMoveHooks& hooks)
{
    const std::string shown = core::path_text(path);
    const auto parts = item_parts(path);
    if (!parts)
        return failed("move to ~/.Trash failed: invalid input parameter");
    auto parent = real_dir_path(parts->parent);
    if (!parent)
        return failed_errno(parent.error());

    // Judged on the folder the descriptor holds, so the item tested is the item moved even if
    // a folder of the path is swapped for a link from here on.
    const fs::path real_source = parent->real_path / parts->name;
    const std::vector<fs::path> homes = canonical_guard_homes();
    if (is_protected_location(normalize_path(real_source), homes) || is_user_protected(real_source)) {
        // Usually the path became protected after the caller's check (a folder added to the
        // protected list meanwhile); when a link led elsewhere, the message names where.
        const std::string real_text = core::path_text(real_source);
        const std::string sentence = real_text == shown ? core::protected_trash_move_sentence(shown)
                                                        : core::resolves_to_protected_sentence(shown, real_text);
        return refused(core::refuse_protected_error(path, sentence));
    }
    if (is_in_cloud_sync_folder(real_source))
        return refused(core::refuse_sync_root_error(path));

    auto trash = real_dir_path(trash_dir);
    if (!trash)
        return failed_errno(trash.error());
    struct stat item {};
    if (::fstatat(parent->fd.get(), parts->name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return failed_errno(errno);
    // The tests above need no lock: they judge the descriptor the rename uses. The lock keeps
    // this process's moves from racing for one free name, and the copy between volumes whole.
    std::lock_guard lock(trash_lock());
    return move_to_free_name(*parent, parts->name, item, trash->fd.get(), trash_dir, shown, hooks);
}

std::expected<void, int> ensure_trash_dir(const fs::path& trash_dir)
{
    struct stat st {};
    if (::stat(trash_dir.c_str(), &st) == 0)
        return {};
    std::error_code ec;
    fs::create_directories(trash_dir.parent_path(), ec);
    if (ec)
        return std::unexpected(ec.value());
    // The Trash holds what the user removed: private, like the rest of the home folder should be.
    if (::mkdir(trash_dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno);
    return {};
}

// The direct way of trash_item_safely: the Trash folder, then the move. The path's text was
// judged just before; the move judges where the item really lies.
Attempt direct_move(const fs::path& path, const TrashMoveHooks& hooks)
{
    const auto trash_dir = home_trash_dir();
    if (!trash_dir)
        return failed("HOME is not set");
    if (auto ready = ensure_trash_dir(*trash_dir); !ready)
        return failed("cannot access ~/.Trash: " + os_error_text(ready.error()));
    if (!has_final_name(path))
        return failed("target has no file name");
    return rename_into_trash(path, *trash_dir, hooks);
}

// Where the desktop offers its own move to the Trash, a failed direct way falls back on it.
// Linux has none that fits: the freedesktop Trash would put the item where restore never looks.
constexpr std::string_view kFallbackUnavailable = "not available on this platform";

}  // namespace

std::mutex& trash_lock()
{
    static std::mutex lock;
    return lock;
}

std::optional<fs::path> home_trash_dir()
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
        return {core::lossy_utf8(name), std::nullopt};
    return {core::lossy_utf8(name.substr(0, dot)), core::lossy_utf8(name.substr(dot + 1))};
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
    if (auto reason = check_safe_path(path))
        return std::unexpected(std::move(*reason));
    return GuardedPath(path);
}

std::expected<std::string, std::string> trash_item_safely(const fs::path& path, const TrashMoveHooks& hooks)
{
    auto guarded = guard_trash_path(path);
    if (!guarded)
        return std::unexpected(core::refuse_protected_error(path, core::protected_system_item_sentence(core::path_text(path))));
    return trash_item_safely(*guarded, hooks);
}

std::expected<std::string, std::string> trash_item_safely(const GuardedPath& item, const TrashMoveHooks& hooks)
{
    const fs::path& path = item.path();
    if (is_in_cloud_sync_folder(path))
        return std::unexpected(core::refuse_sync_root_error(path));

    Attempt attempt = direct_move(path, hooks);
    if (attempt.kind == Attempt::Kind::Moved)
        return core::lossy_utf8(attempt.text);
    if (attempt.kind == Attempt::Kind::Refused)
        return std::unexpected(attempt.text);
    return std::unexpected(fmt::format("{} (Finder fallback also failed: {})", attempt.text, kFallbackUnavailable));
}

}  // namespace brisklane::safety
