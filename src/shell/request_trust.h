#pragma once  // src/shell/request_trust.h: whether the loopback server serves a request, from its headers alone

#include <optional>
#include <string>
#include <string_view>

namespace brisklane::shell {

// What the server decides by, as the request carried it. A header the request lacks is empty
// (Host, Cookie) or nothing (Origin, whose absence means something of its own).
struct RequestFacts {
    std::string_view method;
    std::string_view path;
    bool has_token = false;  // the address carries a "token" parameter
    std::string_view host;
    std::optional<std::string_view> origin;
    std::string_view cookie_header;
};

// Why a request is refused: the status and the plain-text body.
struct Refusal {
    int status = 0;
    std::string_view why;
};

// "127.0.0.1:<port>", "http://127.0.0.1:<port>" and the session cookie's name for `port`.
[[nodiscard]] std::string loopback_host(int port);
[[nodiscard]] std::string loopback_origin(int port);
[[nodiscard]] std::string session_cookie_name(int port);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), or empty.
[[nodiscard]] std::string cookie_value(std::string_view cookie_header, std::string_view name);

// 32 random bytes from the kernel as 64 hex digits; aborts when the kernel gives none, since a
// guessable secret would hand the commands to any local page.
[[nodiscard]] std::string random_secret();

// Compares secrets in time independent of where they first differ.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

// Nothing when the server at `port` with the session secret `session` may serve the request:
// exactly our Host, our Origin when one is sent (and one on every POST), and the session cookie,
// except on the entry address with its token, which its own route checks.
[[nodiscard]] std::optional<Refusal> request_refusal(const RequestFacts& request, int port, std::string_view session);

}  // namespace brisklane::shell
