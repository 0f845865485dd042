#include "safety/tree_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

using platform::UniqueFd;

struct CloseDir {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

CopiedEntry copied_from(const std::string& name, const struct stat& st)
{
    return CopiedEntry{name,
                       static_cast<unsigned long long>(st.st_dev),
                       static_cast<unsigned long long>(st.st_ino),
                       static_cast<long long>(st.st_size),
                       static_cast<long long>(st.st_mtim.tv_sec),
                       st.st_mtim.tv_nsec,
                       S_ISDIR(st.st_mode),
                       {}};
}

// Whether the entry is still what the copy read: a folder by identity (removing its copied
// entries changes its size and time), anything else by identity, size and modification time.
bool unchanged(const struct stat& now, const CopiedEntry& copied)
{
    if (static_cast<unsigned long long>(now.st_dev) != copied.device
        || static_cast<unsigned long long>(now.st_ino) != copied.inode || S_ISDIR(now.st_mode) != copied.is_dir)
        return false;
    return copied.is_dir
           || (now.st_size == copied.size && now.st_mtim.tv_sec == copied.modified_seconds
               && now.st_mtim.tv_nsec == copied.modified_nanoseconds);
}

}  // namespace

std::expected<std::vector<std::string>, int> list_names_at(int fd)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return std::unexpected(errno);
    DirHandle dir(::fdopendir(copy));
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return std::unexpected(error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        return std::unexpected(errno);
    return names;
}

namespace {

void keep_metadata(int fd, const struct stat& st)
{
    // Owners can only be kept where the process may give files away; that is not a failure.
    (void)::fchown(fd, st.st_uid, st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::expected<void, int> copy_bytes(int from, int to)
{
    bool in_kernel = true;
    std::vector<char> buffer;
    for (;;) {
        if (in_kernel) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (n == 0)
                return {};
            if (n > 0)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return std::unexpected(errno);
            in_kernel = false;  // some file-system pairs cannot copy in the kernel
            buffer.resize(1 << 16);
        }
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (n == 0)
            return {};
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return std::unexpected(w < 0 ? errno : EIO);
            done += w;
        }
    }
}

std::unexpected<CopyFailure> fail(int error, bool created_top) { return std::unexpected(CopyFailure{error, created_top}); }

std::expected<CopiedEntry, CopyFailure> copy_file(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
                                           const std::string& dst_name)
{
    // O_NONBLOCK: if the entry was swapped for a pipe since the status was read, opening must not hang.
    UniqueFd from(::openat(src_dir, src_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!from)
        return fail(errno, false);
    struct stat opened {};
    if (::fstat(from.get(), &opened) != 0)
        return fail(errno, false);
    if (!same_file(opened, st) || !S_ISREG(opened.st_mode))
        return fail(EAGAIN, false);
    UniqueFd to(::openat(dst_dir, dst_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to)
        return fail(errno, false);
    if (auto copied = copy_bytes(from.get(), to.get()); !copied)
        return fail(copied.error(), true);
    keep_metadata(to.get(), st);
    if (::fsync(to.get()) != 0)
        return fail(errno, true);
    return copied_from(src_name, opened);
}

std::expected<CopiedEntry, CopyFailure> copy_link(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
                                           const std::string& dst_name)
{
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlinkat(src_dir, src_name.c_str(), target.data(), target.size());
    if (n < 0)
        return fail(errno, false);
    if (static_cast<std::size_t>(n) >= target.size())
        return fail(EAGAIN, false);  // the link changed since its status was read
    target.resize(static_cast<std::size_t>(n));
    if (::symlinkat(target.c_str(), dst_dir, dst_name.c_str()) != 0)
        return fail(errno, false);
    (void)::fchownat(dst_dir, dst_name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(dst_dir, dst_name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return copied_from(src_name, st);
}

std::expected<CopiedEntry, CopyFailure> copy_dir(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
                                          const std::string& dst_name)
{
    UniqueFd from(::openat(src_dir, src_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from)
        return fail(errno, false);
    struct stat opened {};
    if (::fstat(from.get(), &opened) != 0)
        return fail(errno, false);
    if (!same_file(opened, st))
        return fail(EAGAIN, false);
    if (::mkdirat(dst_dir, dst_name.c_str(), 0700) != 0)
        return fail(errno, false);
    UniqueFd to(::openat(dst_dir, dst_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to)
        return fail(errno, true);
    auto names = list_names_at(from.get());
    if (!names)
        return fail(names.error(), true);
    CopiedEntry record = copied_from(src_name, opened);
    for (const std::string& name : *names) {
        auto copied = copy_tree_at(from.get(), name, to.get(), name);
        if (!copied)
            return fail(copied.error().error, true);
        record.children.push_back(std::move(*copied));
    }
    keep_metadata(to.get(), st);
    if (::fsync(to.get()) != 0)
        return fail(errno, true);
    return record;
}

}  // namespace

std::expected<CopiedEntry, CopyFailure> copy_tree_at(int src_dir, const std::string& src_name, int dst_dir,
                                                     const std::string& dst_name)
{
    struct stat st {};
    if (::fstatat(src_dir, src_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno, false);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return copy_file(src_dir, src_name, st, dst_dir, dst_name);
    case S_IFDIR: return copy_dir(src_dir, src_name, st, dst_dir, dst_name);
    case S_IFLNK: return copy_link(src_dir, src_name, st, dst_dir, dst_name);
    case S_IFIFO:
        if (::mkfifoat(dst_dir, dst_name.c_str(), st.st_mode & 07777) != 0)
            return fail(errno, false);
        return copied_from(src_name, st);
    default: return fail(EOPNOTSUPP, false);
    }
}

std::expected<void, int> remove_tree_at(int dir, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name.c_str(), 0) != 0)
            return std::unexpected(errno);
        return {};
    }
    int first_error = 0;
    UniqueFd inner(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) {
        first_error = errno;
    } else if (auto names = list_names_at(inner.get()); !names) {
        first_error = names.error();
    } else {
        for (const std::string& child : *names)
            if (auto removed = remove_tree_at(inner.get(), child); !removed && first_error == 0)
                first_error = removed.error();
    }
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && first_error == 0)
        first_error = errno;
    if (first_error != 0)
        return std::unexpected(first_error);
    return {};
}

CopiedRemoval remove_copied_tree_at(int dir, const CopiedEntry& copied)
{
    CopiedRemoval outcome;
    const auto note_error = [&outcome](int error) {
        if (outcome.first_error == 0)
            outcome.first_error = error;
    };
    struct stat st {};
    if (::fstatat(dir, copied.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            note_error(errno);  // gone already is what removal wanted
        return outcome;
    }
    if (!unchanged(st, copied)) {
        outcome.kept = 1;
        return outcome;
    }
    if (!copied.is_dir) {
        if (::unlinkat(dir, copied.name.c_str(), 0) != 0)
            note_error(errno);
        return outcome;
    }
    UniqueFd inner(::openat(dir, copied.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!inner || ::fstat(inner.get(), &opened) != 0 || !unchanged(opened, copied)) {
        outcome.kept = 1;  // swapped between the test and the open: not the folder that was copied
        return outcome;
    }
    for (const CopiedEntry& child : copied.children) {
        const CopiedRemoval below = remove_copied_tree_at(inner.get(), child);
        outcome.kept += below.kept;
        if (below.first_error != 0)
            note_error(below.first_error);
    }
    if (::unlinkat(dir, copied.name.c_str(), AT_REMOVEDIR) != 0) {
        // Entries that appeared after the copy keep the folder; that is a partial move, not a failure.
        if (errno == ENOTEMPTY || errno == EEXIST)
            outcome.kept += outcome.kept == 0 ? 1 : 0;
        else
            note_error(errno);
    }
    return outcome;
}

}  // namespace brisklane::safety
