#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::core {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

struct ReadFailure {
    int errno_value = 0;   // 0: not an OS failure, `text` says what it is
    std::string text;
};

ReadFailure os_failure(int errno_value) { return {errno_value, platform::os_error_text(errno_value)}; }

// A regular file opened for reading, or why not. The type is checked before the open, because
// opening a FIFO waits for a writer and opening some devices acts on them, and again on the open
// descriptor, because the name may have been swapped in between.
std::expected<platform::UniqueFd, ReadFailure> open_regular(const std::filesystem::path& path)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return std::unexpected(os_failure(errno));
    if (S_ISDIR(before.st_mode))
        return std::unexpected(os_failure(EISDIR));
    if (!S_ISREG(before.st_mode))
        return std::unexpected(ReadFailure{0, "Not a regular file"});

    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::unexpected(os_failure(errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return std::unexpected(os_failure(errno));
    // The status before the open keeps devices and FIFOs from being opened at all; what counts
    // is what was opened. A regular file renamed into place in between (an atomic replace) is
    // read, not refused.
    if (!S_ISREG(opened.st_mode))
        return std::unexpected(ReadFailure{0, "Not a regular file"});
    return fd;
}

// Reads to the end, but never more than max_bytes + 1 bytes, so an oversized file is known as
// such without being held. The size stat reports is not trusted: kernel files report 0.
std::expected<std::string, ReadFailure> read_all(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    auto fd = open_regular(path);
    if (!fd)
        return std::unexpected(fd.error());
    std::string content;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd->get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_failure(errno));
        }
        if (got == 0)
            return content;
        content.append(chunk, static_cast<std::size_t>(got));
        if (content.size() > max_bytes)
            return std::unexpected(ReadFailure{0, fmt::format("Larger than {} bytes", max_bytes)});
    }
}

std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    auto content = read_all(path, max_bytes);
    if (!content)
        return std::unexpected(std::move(content.error().text));
    return std::move(*content);
}

std::expected<std::optional<std::string>, std::string> read_bounded_if_exists(
    const std::filesystem::path& path, std::uint64_t max_bytes)
{
    auto content = read_all(path, max_bytes);
    if (!content) {
        if (content.error().errno_value == ENOENT)
            return std::optional<std::string>();
        return std::unexpected(std::move(content.error().text));
    }
    return std::optional<std::string>(std::move(*content));
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path)
{
    return read_bounded(path, kNoLimit);
}

std::expected<std::optional<std::string>, std::string> read_file_if_exists(const std::filesystem::path& path)
{
    return read_bounded_if_exists(path, kNoLimit);
}

std::expected<std::string, std::string> read_outside_file(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    return read_bounded(path, max_bytes);
}

std::expected<std::optional<std::string>, std::string> read_outside_file_if_exists(
    const std::filesystem::path& path, std::uint64_t max_bytes)
{
    return read_bounded_if_exists(path, max_bytes);
}

}  // namespace brisklane::core
