#include "core/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include <fmt/format.h>

#include "core/uuid.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::core {
namespace {

using platform::os_error_text;
using platform::UniqueFd;
using Result = std::expected<void, std::string>;

std::unexpected<std::string> os_failure(int errno_value)
{
    return std::unexpected(os_error_text(errno_value));
}


// A bare name has no parent and is opened in the working folder.
Result ensure_parent(const std::filesystem::path& path)
{
    const auto parent = path.parent_path();
    struct stat st{};
    if (parent.empty() || ::stat(parent.c_str(), &st) == 0)
        return {};
    return create_private_folders(parent);
}

// Steps after the open: narrow the mode, write every byte, flush to the device. The caller
// owns `fd` and closes it whatever happens.
Result fill_and_flush(int fd, std::string_view bytes)
{
    while (::fchmod(fd, 0600) != 0)
        if (errno != EINTR)
            return os_failure(errno);

    // Linux moves at most 0x7ffff000 bytes in one call; write_all goes on after a short write.
    if (auto written = platform::write_all(fd, bytes); !written)
        return os_failure(written.error());

    // fsync reaches the device on Linux, which F_FULLFSYNC is needed for on macOS.
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return os_failure(errno);
    return {};
}

Result sync_folder(const std::filesystem::path& dir)
{
    const UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return os_failure(errno);
    while (::fsync(fd.get()) != 0) {
        if (errno == EINTR)
            continue;
        // Some file systems cannot flush a folder; the rename is then as durable as they allow.
        if (errno == EINVAL || errno == ENOTSUP)
            return {};
        return os_failure(errno);
    }
    return {};
}

}  // namespace

std::filesystem::path temporary_beside(const std::filesystem::path& path)
{
    auto temp = path;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    temp += fmt::format(".{}.tmp", uuid_text(new_uuid_v4()));
    return temp;
}

// The mode is set explicitly, since the umask could narrow it further. These folders hold files
// the program keeps private, so a folder above the direct parent must not be listable either.
Result create_private_folders(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> missing;
    struct stat st{};
    for (std::filesystem::path at = dir; !at.empty(); at = at.parent_path()) {
        if (::stat(at.c_str(), &st) == 0)
            break;
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            // Another writer may have made it meanwhile; then it is theirs and keeps its mode.
            if (errno == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            return os_failure(errno);
        }
        if (::chmod(it->c_str(), 0700) != 0)
            return os_failure(errno);
    }
    return {};
}

Result write_private_durable(const std::filesystem::path& path, std::string_view bytes)
{
    if (auto made = ensure_parent(path); !made)
        return made;
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return os_failure(errno);
    return fill_and_flush(fd.get(), bytes);
}

std::expected<void, AtomicWriteFailure> replace_file_private(const std::filesystem::path& path, std::string_view bytes)
{
    const auto at_step = [](AtomicWriteStep step, Result done) -> std::expected<void, AtomicWriteFailure> {
        if (!done)
            return std::unexpected(AtomicWriteFailure{step, std::move(done.error())});
        return {};
    };
    if (auto made = ensure_parent(path); !made)
        return at_step(AtomicWriteStep::Temporary, made);
    const auto temp = temporary_beside(path);
    {
        const UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return at_step(AtomicWriteStep::Temporary, os_failure(errno));
        if (auto filled = fill_and_flush(fd.get(), bytes); !filled) {
            ::unlink(temp.c_str());
            return at_step(AtomicWriteStep::Temporary, filled);
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return at_step(AtomicWriteStep::Rename, os_failure(error));
    }
    return at_step(AtomicWriteStep::Rename, sync_folder(path.parent_path()));
}

Result write_atomic_private(const std::filesystem::path& path, std::string_view bytes)
{
    auto replaced = replace_file_private(path, bytes);
    if (!replaced)
        return std::unexpected(std::move(replaced.error().text));
    return {};
}

}  // namespace brisklane::core
