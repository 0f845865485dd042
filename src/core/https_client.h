#pragma once  // src/core/https_client.h: fetching from the network, over verified HTTPS only

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::core {

// Whom a fetch trusts. The peer's certificate and host name are always verified; what changes is
// only the set of authorities. Production leaves `ca_file` empty and uses the system's store;
// tests (and a test build's fixture file) name a test authority made for the run.
struct HttpsTrust {
    std::optional<std::filesystem::path> ca_file;  // a PEM bundle that replaces the system's store
};

// The bounds of one transfer: the whole of it, redirects included, must end within `timeout` and
// bring at most `max_bytes` of body; connecting may take at most `connect_timeout` of that
// (zero leaves the transfer library's own bound).
struct HttpsLimits {
    std::chrono::milliseconds timeout{0};
    std::uint64_t max_bytes = 0;
    std::chrono::milliseconds connect_timeout{0};
};

// Redirects are followed (at most this many), and only to https addresses: a plain-http hop is
// refused like a plain-http start.
inline constexpr long kMaxHttpsRedirects = 10;

// The body of a GET of `url`. Fails with a sentence of the transfer library ("The requested URL
// returned error: 404", "SSL certificate problem: unable to get local issuer certificate",
// "Maximum file size exceeded") when the address is not https, the peer cannot be verified, the
// server answers an HTTP error, the body grows past the limit or the time runs out. Blocking;
// safe from any number of threads.
[[nodiscard]] std::expected<std::string, std::string> https_get(std::string_view url, const HttpsLimits& limits,
                                                                const HttpsTrust& trust);

// A reply to a POST, error statuses included.
struct HttpsReply {
    long status = 0;
    std::string body;
};

// POSTs the JSON text `json_body` as "application/json" to `url`, as `user_agent`, with the same
// verification and limits as https_get, and answers the reply whatever its status: a service
// puts the reason for a refusal in its body. No redirect is followed, so the body reaches only
// the address named. Fails as https_get does for everything but an HTTP error status, and when
// no status arrived. Blocking; safe from any number of threads.
[[nodiscard]] std::expected<HttpsReply, std::string> https_post_json(std::string_view url, std::string_view json_body,
                                                                     std::string_view user_agent,
                                                                     const HttpsLimits& limits, const HttpsTrust& trust);

// What a download reports while it runs, on the calling thread; either member may be empty.
struct DownloadProgress {
    // Once, before the first piece (or at the end of an empty body): the length the final
    // answer announced, when it announced one.
    std::function<void(std::optional<std::uint64_t> length)> on_start;
    std::function<void(std::uint64_t bytes)> on_chunk;  // after each piece is written
};

// The same GET with the body written to `file`, which must not exist yet (created with mode
// 0600). On failure the part already written stays for the caller to remove with its folder.
[[nodiscard]] std::expected<void, std::string> https_download(std::string_view url, const std::filesystem::path& file,
                                                              const HttpsLimits& limits, const HttpsTrust& trust,
                                                              const DownloadProgress& progress = {});

// `text` percent-encoded for one query value or path segment: every byte except the unreserved
// ASCII letters, digits, "-", ".", "_" and "~" becomes "%XX" (upper-case hexadecimal), so text
// from outside ("a&b=c", "x#y", "50% off") cannot add parameters or end the query.
[[nodiscard]] std::string percent_encode(std::string_view text);

}  // namespace brisklane::core
