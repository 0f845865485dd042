#pragma once  // src/shell/url_opener.h: handing an address to the user's browser

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "core/runner.h"

namespace brisklane::shell {

// How long the opener waits to learn how its handler ended; a handler still running then is
// left to run.
inline constexpr std::chrono::milliseconds url_handler_wait{10'000};

// Starts the desktop's URI handler (xdg-open, from the tool table, without a shell) for an
// http or https address and returns at once; the handler is waited for on a thread of its own.
// Other schemes, and addresses with blanks or control characters, are refused.
[[nodiscard]] std::expected<void, std::string> open_in_browser(std::string_view url);

// What open_in_browser does on its thread: checks `url` the same way, starts the handler in a
// session of its own and waits at most `wait_limit` for it. A handler still running then is
// never stopped, since it may have become the browser itself (core::run_detached). Blocks.
[[nodiscard]] std::expected<core::DetachedRun, std::string> start_url_handler(std::string_view url,
    std::chrono::milliseconds wait_limit);

}  // namespace brisklane::shell
