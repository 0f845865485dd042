#include "core/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::core {
namespace {

// The content, or the errno of the failed call.
std::expected<std::string, int> read_all(const std::filesystem::path& path)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errno);
    std::string content;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (got == 0)
            return content;
        content.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path)
{
    auto content = read_all(path);
    if (!content)
        return std::unexpected(platform::os_error_text(content.error()));
    return std::move(*content);
}

std::expected<std::optional<std::string>, std::string> read_file_if_exists(const std::filesystem::path& path)
{
    auto content = read_all(path);
    if (!content) {
        if (content.error() == ENOENT)
            return std::optional<std::string>();
        return std::unexpected(platform::os_error_text(content.error()));
    }
    return std::optional<std::string>(std::move(*content));
}

}  // namespace brisklane::core
