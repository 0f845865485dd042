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

// Every name of the open folder `fd` except "." and "..". The names are read before anything
// is changed inside, since removing or adding entries while reading may skip some.
std::expected<std::vector<std::string>, int> list_names(int fd)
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

std::expected<void, CopyFailure> fail(int error, bool created_top) { return std::unexpected(CopyFailure{error, created_top}); }

std::expected<void, CopyFailure> copy_file(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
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
    return {};
}

std::expected<void, CopyFailure> copy_link(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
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
    return {};
}

std::expected<void, CopyFailure> copy_dir(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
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
    auto names = list_names(from.get());
    if (!names)
        return fail(names.error(), true);
    for (const std::string& name : *names)
        if (auto copied = copy_tree_at(from.get(), name, to.get(), name); !copied)
            return fail(copied.error().error, true);
    keep_metadata(to.get(), st);
    if (::fsync(to.get()) != 0)
        return fail(errno, true);
    return {};
}

}  // namespace

std::expected<void, CopyFailure> copy_tree_at(int src_dir, const std::string& src_name, int dst_dir,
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
        return {};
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
    } else if (auto names = list_names(inner.get()); !names) {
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

}  // namespace brisklane::safety
