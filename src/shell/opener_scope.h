#pragma once  // src/shell/opener_scope.h: the only addresses a page may hand to the user's browser

#include <string_view>

namespace brisklane::shell {

// True for https addresses on the maker's site (the bare origin and every page below it) and
// for the share pages of the nine networks. The address is parsed first: scheme and host must
// match exactly, with no user information and no port other than the default, and only then is
// the path compared. Everything else (http, mailto, look-alike hosts) is refused.
[[nodiscard]] bool opener_allows(std::string_view url);

}  // namespace brisklane::shell
