#pragma once  // src/shell/url_opener.h: handing an address to the user's browser

#include <expected>
#include <string>
#include <string_view>

namespace brisklane::shell {

// Starts the desktop's URI handler (xdg-open, from the tool table, without a shell) for an
// http or https address and returns at once; the handler runs on a thread of its own, with a
// time limit. Other schemes, and addresses with blanks or control characters, are refused.
[[nodiscard]] std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace brisklane::shell
