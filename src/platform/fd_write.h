#pragma once  // src/platform/fd_write.h: a whole buffer written to an open descriptor

#include <expected>
#include <string_view>

namespace brisklane::platform {

// Writes every byte of `bytes` to `fd`, calling write(2) again after EINTR and after a short
// write. The error is the errno of the call that failed; a call that moved nothing counts as a
// full device (ENOSPC), which is what Linux itself answers there. Allocates nothing and is
// async-signal-safe, so the crash handler writes its record with it. Blocks.
[[nodiscard]] std::expected<void, int> write_all(int fd, std::string_view bytes) noexcept;

}  // namespace brisklane::platform
