#pragma once  // src/achievements/web_client.h: the maker's web service over verified HTTPS

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/https_client.h"
#include "core/json.h"

namespace brisklane::achievements {

// Where the web service and the web site are, and how long a request may take. The desktop
// application takes the addresses from the build settings (default_web_service_settings);
// tests point them at a local server and trust its test authority.
struct WebServiceSettings {
    std::string api_base;   // the web service's base address; usable only when https
    std::string site_base;  // the web site's address, for the review form
    core::HttpsTrust trust;
    std::uint32_t request_timeout_ms = 15'000;  // from connecting to the end of the reply
    std::uint32_t connect_timeout_ms = 10'000;
};

// The addresses the build was configured with.
[[nodiscard]] WebServiceSettings default_web_service_settings();

inline constexpr std::size_t kReplyBodyLimit = 16'384;

// `base` trimmed, or nothing unless it begins with "https://".
[[nodiscard]] std::optional<std::string> usable_https_base(std::string_view base);

// The base address followed by "/achievements/" and `path`, or "server" without a usable base.
[[nodiscard]] std::expected<std::string, std::string> achievements_url(const WebServiceSettings& settings,
                                                                       std::string_view path);

using HttpReply = core::HttpsReply;

// POSTs `body` in compact form as application/json to `url`, following no redirect, and reads
// the reply body up to kReplyBodyLimit bytes. Fails with "server" when `url` is not https, and
// "offline" when no status arrived, the transfer failed or timed out, or the body was longer
// than the limit. The peer's certificate and name are always verified. Blocks.
[[nodiscard]] std::expected<HttpReply, std::string> post_json(const WebServiceSettings& settings,
                                                              const std::string& url, const core::Json& body);

// A reply as the check-in reads it: the body of a 2xx status; "rate_limited" for 429; else
// the `error` text of a {"error": text} body, or "server" when the body is not one.
[[nodiscard]] std::expected<std::string, std::string> decode_failure(const HttpReply& reply);

}  // namespace brisklane::achievements
