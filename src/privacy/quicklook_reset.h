#pragma once  // src/privacy/quicklook_reset.h: discarding the previews and thumbnails Quick Look made

#include <expected>
#include <string>

namespace brisklane::privacy {

// Runs `qlmanage -r cache` (tool table; at most 30 seconds) and gives the text to show: its
// trimmed standard output, else its trimmed standard error, else "Quick Look cache reset.".
// Fails with "Failed to run qlmanage: <reason>" when it cannot start or does not finish in
// time, and with "qlmanage exited with status exit status: 1: <trimmed standard error>" (or
// "signal: 9 (SIGKILL)") when it ends otherwise than with status 0. Linux has no qlmanage, so
// there it always fails to start. Blocking.
[[nodiscard]] std::expected<std::string, std::string> reset_quicklook_cache();

}  // namespace brisklane::privacy
