/*
 * Loops over write(2), dropping the accepted bytes from the front of the view: if 3 of 10 bytes
 * are taken, the next call offers the other 7.
 */
#include "platform/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace brisklane::platform {

std::expected<void, int> write_all(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return std::unexpected(errno);
        // Retrying here could loop forever, since the view would not shrink.
        if (written == 0)
            return std::unexpected(ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace brisklane::platform
