/*
 * Walks the folder tree by descriptor rather than by path text, so a folder renamed during a walk
 * does not redirect the steps below it. Downward walks open each name relative to the folder just
 * opened; upward walks open ".." repeatedly and compare device and inode to know when to stop.
 * Failures come back as errno values taken right after the failing call, and the descriptors
 * passed in stay the caller's.
 */
#include "platform/dir_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace brisklane::platform {
namespace {

// O_PATH needs no read permission on the folder itself; the result serves as a base for the *at
// calls and for fstat, but not for listing. O_DIRECTORY turns down anything that is no folder.
constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens one component below `dir`. O_PATH|O_NOFOLLOW on a link would open the link itself, so
// a link is told apart by its status, not by the open.
std::expected<UniqueFd, int> open_component(int dir, const std::string& name, OnLink links)
{
    if (links == OnLink::Refuse) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(errno);
        if (S_ISLNK(st.st_mode))
            return std::unexpected(ELOOP);
        if (!S_ISDIR(st.st_mode))
            return std::unexpected(ENOTDIR);
    }
    // The status above may be stale by now. O_NOFOLLOW together with O_DIRECTORY still makes the
    // open fail if a link has taken the folder's place.
    UniqueFd next(::openat(dir, name.c_str(), kPathFlags | (links == OnLink::Refuse ? O_NOFOLLOW : 0)));
    if (!next)
        return std::unexpected(errno);
    return next;
}

std::expected<struct stat, int> fstat_of(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::unexpected(errno);
    return st;
}

}  // namespace

// Inode numbers are unique only within one device, so both parts are needed.
FileIdentity identity_of(const struct stat& st) { return FileIdentity{st.st_dev, st.st_ino}; }

std::vector<std::string> path_names(std::string_view text)
{
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    return names;
}

std::expected<UniqueFd, WalkStop> open_dir_at(int start, std::span<const std::string> names, OnLink links,
                                             std::optional<mode_t> make_mode)
{
    // Reopening "." gives the walk a descriptor of its own, and with no names the result is the
    // start folder itself.
    UniqueFd current(::openat(start, ".", kPathFlags));
    if (!current)
        return std::unexpected(WalkStop{errno, 0});
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto next = open_component(current.get(), names[i], links);
        // With a, b, c asked for and only a present, b is made and opened, then c is made inside
        // it. The umask still applies to the mode.
        if (!next && next.error() == ENOENT && make_mode) {
            // Another program may make it meanwhile; what stands there is judged as any other.
            if (::mkdirat(current.get(), names[i].c_str(), *make_mode) != 0 && errno != EEXIST)
                return std::unexpected(WalkStop{errno, i});
            next = open_component(current.get(), names[i], links);
        }
        if (!next)
            return std::unexpected(WalkStop{next.error(), i});
        current = std::move(*next);
    }
    return current;
}

std::expected<struct stat, int> lstat_any_length(std::string_view path)
{
    struct stat st {};
    // PATH_MAX counts the closing NUL, so the longest text taken here, PATH_MAX - 1 bytes, just
    // fits the buffer.
    if (path.size() < PATH_MAX) {
        char text[PATH_MAX];  // the view need not end in a NUL; the stack spares an allocation per item
        text[path.copy(text, path.size())] = '\0';
        if (::lstat(text, &st) != 0)
            return std::unexpected(errno);
        return st;
    }
    const std::string text(path);
    std::vector<std::string> names = path_names(text);
    if (names.empty())
        return std::unexpected(ENOENT);
    // The last name is kept out of the walk, which follows links; its own status is read below
    // without following it.
    const std::string last = std::move(names.back());
    names.pop_back();
    UniqueFd root(::open(text.front() == '/' ? "/" : ".", kPathFlags));
    if (!root)
        return std::unexpected(errno);
    auto parent = open_dir_at(root.get(), names, OnLink::Follow);
    if (!parent)
        return std::unexpected(parent.error().error);
    if (::fstatat(parent->get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(errno);
    return st;
}

std::expected<std::vector<FileIdentity>, int> ancestor_identities(int dir)
{
    UniqueFd current(::openat(dir, ".", kPathFlags));
    if (!current)
        return std::unexpected(errno);
    std::vector<FileIdentity> identities;
    // For /a/b this collects b, a and the root; the next ".." gives the root again, which ends the
    // loop.
    for (;;) {
        auto st = fstat_of(current.get());
        if (!st)
            return std::unexpected(st.error());
        const FileIdentity here = identity_of(*st);
        // The root is its own parent.
        if (!identities.empty() && identities.back() == here)
            return identities;
        identities.push_back(here);
        UniqueFd up(::openat(current.get(), "..", kPathFlags));
        if (!up)
            return std::unexpected(errno);
        current = std::move(up);
    }
}

std::expected<VolumeTopAt, int> volume_top_at(int dir)
{
    VolumeTopAt top{UniqueFd(::openat(dir, ".", kPathFlags)), 0};
    if (!top.fd)
        return std::unexpected(errno);
    auto here = fstat_of(top.fd.get());
    if (!here)
        return std::unexpected(here.error());
    for (;;) {
        UniqueFd up(::openat(top.fd.get(), "..", kPathFlags));
        if (!up)
            return std::unexpected(errno);
        auto above = fstat_of(up.get());
        if (!above)
            return std::unexpected(above.error());
        // With a volume mounted at /mnt/usb and dir at /mnt/usb/a/b, the climb passes a and usb,
        // then meets another device at /mnt and returns usb with levels 2. The identity test ends
        // the climb at the root, where the device never changes.
        if (above->st_dev != here->st_dev || identity_of(*above) == identity_of(*here))
            return top;
        top.fd = std::move(up);
        ++top.levels;
        // Has to advance together with top.fd, as the next round compares the new parent with it.
        here = above;
    }
}

bool on_read_only_mount(int fd)
{
    struct statvfs vfs {};
    // A failed query answers false, the same as a writable mount.
    return ::fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

}  // namespace brisklane::platform
