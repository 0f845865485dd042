#include "safety/tree_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fd_write.h"
#include "platform/unique_dir.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

using platform::UniqueFd;

using platform::UniqueDir;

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

// Takes a read lease on the open file `fd`; gives 0 or the errno. The kernel tells the holder
// of a broken lease by a signal: SIGURG, which the process ignores unless it asks for it,
// instead of the default SIGIO, which would end it.
int take_read_lease(int fd)
{
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return errno;
    return 0;
}

// A broken lease reads as the type it is being lowered to.
bool lease_holds(int fd) { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }

// What one copy shares across its tree: the leases it may still take.
struct CopyState {
    std::size_t leases_left = kHeldLeases;
};

}  // namespace

bool same_bytes_at(int fd_a, int fd_b)
{
    std::array<char, 65536> a{};
    std::array<char, 65536> b{};
    for (off_t offset = 0;;) {
        const ssize_t got_a = ::pread(fd_a, a.data(), a.size(), offset);
        if (got_a < 0)
            return false;
        // The second file is read to the same length, so a short read there is a difference.
        ssize_t got_b = 0;
        while (got_b < got_a) {
            const ssize_t n = ::pread(fd_b, b.data() + got_b, static_cast<std::size_t>(got_a - got_b), offset + got_b);
            if (n <= 0)
                break;
            got_b += n;
        }
        if (got_b != got_a || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(got_a)) != 0)
            return false;
        if (got_a == 0) {
            char extra = 0;
            return ::pread(fd_b, &extra, 1, offset) == 0;  // both end here
        }
        offset += got_a;
    }
}

std::expected<std::vector<std::string>, int> list_names_at(int fd)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return std::unexpected(errno);
    UniqueDir dir(::fdopendir(copy));
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return std::unexpected(error);
    }
    // The copy shares the descriptor's position: a listing before this one left it at the end.
    ::rewinddir(dir.get());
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
        if (auto written = platform::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            !written)
            return std::unexpected(written.error());
    }
}

std::unexpected<CopyFailure> fail(int error, bool created_top) { return std::unexpected(CopyFailure{error, created_top}); }

std::expected<CopiedEntry, CopyFailure> copy_tree(int src_dir, const std::string& src_name, int dst_dir,
                                                  const std::string& dst_name, CopyState& state);

std::expected<CopiedEntry, CopyFailure> copy_file(int src_dir, const std::string& src_name, const struct stat& st, int dst_dir,
                                           const std::string& dst_name, CopyState& state)
{
    // O_NONBLOCK: if the entry was swapped for a pipe since the status was read, opening must not hang.
    UniqueFd from(::openat(src_dir, src_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!from)
        return fail(errno, false);
    // Taken before the status and the bytes are read, so the copy holds what the lease covers.
    const bool leased = state.leases_left > 0 && take_read_lease(from.get()) == 0;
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
    CopiedEntry record = copied_from(src_name, opened);
    if (leased) {
        --state.leases_left;
        record.lease = std::make_shared<const UniqueFd>(std::move(from));
    }
    return record;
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
                                          const std::string& dst_name, CopyState& state)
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
        auto copied = copy_tree(from.get(), name, to.get(), name, state);
        if (!copied)
            return fail(copied.error().error, true);
        record.children.push_back(std::move(*copied));
    }
    keep_metadata(to.get(), st);
    if (::fsync(to.get()) != 0)
        return fail(errno, true);
    return record;
}

std::expected<CopiedEntry, CopyFailure> copy_tree(int src_dir, const std::string& src_name, int dst_dir,
                                                  const std::string& dst_name, CopyState& state)
{
    struct stat st {};
    if (::fstatat(src_dir, src_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno, false);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return copy_file(src_dir, src_name, st, dst_dir, dst_name, state);
    case S_IFDIR: return copy_dir(src_dir, src_name, st, dst_dir, dst_name, state);
    case S_IFLNK: return copy_link(src_dir, src_name, st, dst_dir, dst_name);
    case S_IFIFO:
        if (::mkfifoat(dst_dir, dst_name.c_str(), st.st_mode & 07777) != 0)
            return fail(errno, false);
        return copied_from(src_name, st);
    default: return fail(EOPNOTSUPP, false);
    }
}

// How the removal of one original file after its copy ended: removed, kept, or the unlink's errno.
struct FileRemoval {
    bool kept = false;
    int error = 0;
};

// Removes the original file when nothing can have written to it since its bytes were read:
// its lease from the copy still holds, or a lease taken now holds while its bytes are compared
// with the copy and it is unlinked. A writer that opens it meanwhile waits for the lease, which
// is let go only after the unlink, so it never writes into a file already removed. Where the file
// system grants no lease at all, the bytes alone decide.
FileRemoval remove_copied_file(int dir, const CopiedEntry& copied, int copy_dir, const std::string& copy_name)
{
    const auto unlink_original = [&] { return FileRemoval{false, ::unlinkat(dir, copied.name.c_str(), 0) == 0 ? 0 : errno}; };
    constexpr FileRemoval kKept{true, 0};
    if (copied.lease)
        return lease_holds(copied.lease->get()) ? unlink_original() : kKept;
    UniqueFd now(::openat(dir, copied.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!now)
        return kKept;
    const int lease_error = take_read_lease(now.get());
    // Open for writing right now: more bytes may come.
    if (lease_error == EAGAIN)
        return kKept;
    struct stat st {};
    if (::fstat(now.get(), &st) != 0 || !unchanged(st, copied))
        return kKept;
    const UniqueFd copy(::openat(copy_dir, copy_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!copy || !same_bytes_at(now.get(), copy.get()))
        return kKept;
    if (lease_error == 0 && !lease_holds(now.get()))
        return kKept;
    return unlink_original();
}

}  // namespace

std::expected<CopiedEntry, CopyFailure> copy_tree_at(int src_dir, const std::string& src_name, int dst_dir,
                                                     const std::string& dst_name)
{
    CopyState state;
    return copy_tree(src_dir, src_name, dst_dir, dst_name, state);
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

CopiedRemoval remove_copied_tree_at(int dir, const CopiedEntry& copied, int copy_dir, const std::string& copy_name)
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
    if (S_ISREG(st.st_mode)) {
        const FileRemoval removal = remove_copied_file(dir, copied, copy_dir, copy_name);
        outcome.kept = removal.kept ? 1 : 0;
        if (removal.error != 0)
            note_error(removal.error);
        outcome.removed = !removal.kept && removal.error == 0 ? 1 : 0;
        return outcome;
    }
    if (!copied.is_dir) {
        if (::unlinkat(dir, copied.name.c_str(), 0) != 0)
            note_error(errno);
        else
            outcome.removed = 1;
        return outcome;
    }
    UniqueFd inner(::openat(dir, copied.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!inner || ::fstat(inner.get(), &opened) != 0 || !unchanged(opened, copied)) {
        outcome.kept = 1;  // swapped between the test and the open: not the folder that was copied
        return outcome;
    }
    // Without the copy's folder (-1) its files cannot be compared, so they stay.
    const UniqueFd copy_inner(::openat(copy_dir, copy_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (const CopiedEntry& child : copied.children) {
        const CopiedRemoval below = remove_copied_tree_at(inner.get(), child, copy_inner.get(), child.name);
        outcome.removed += below.removed;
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
    } else {
        ++outcome.removed;
    }
    return outcome;
}

}  // namespace brisklane::safety
