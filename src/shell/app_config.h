#pragma once  // src/shell/app_config.h: the compiled-in identity and page policy of the desktop application

#include <string>
#include <string_view>

#include "core/app_version.h"

namespace brisklane::shell {

inline constexpr std::string_view product_name = "Brisklane";
inline constexpr std::string_view app_identifier = "com.brisklane.app";
inline constexpr std::string_view app_version = core::kAppVersion;
// The maker's web site: the usage report goes there, and the opener may show its pages.
inline constexpr std::string_view maker_origin = "https://brisklane.app";

// The content security policy of every page: the configured directives, then a script-src of
// 'self' and the hashes of the embedded scripts. The shell installs its bridge as a user
// script, outside the page's policy, so no nonce is needed.
[[nodiscard]] std::string content_security_policy();

// The updater's settings, both build settings: the https address of the release manifest, and
// the key every release is signed with, as base64 of a minisign public-key file (a comment line
// and the key line, 152 characters in all).
struct UpdaterConfig {
    std::string_view endpoint;
    std::string_view pubkey;
};
[[nodiscard]] UpdaterConfig updater_config();

}  // namespace brisklane::shell
