#pragma once  // src/shell/app_config.h: the compiled-in identity and page policy of the desktop application

#include <string>
#include <string_view>

namespace brisklane::shell {

inline constexpr std::string_view product_name = "Brisklane";
inline constexpr std::string_view app_identifier = "com.brisklane.app";
inline constexpr std::string_view app_version = "1.3.3";
// The maker's web site: the usage report goes there, and the opener may show its pages.
inline constexpr std::string_view maker_origin = "https://brisklane.app";

// The content security policy of every page: the configured directives, then a script-src of
// 'self' and the hashes of the embedded scripts. The shell installs its bridge as a user
// script, outside the page's policy, so no nonce is needed.
[[nodiscard]] std::string content_security_policy();

}  // namespace brisklane::shell
