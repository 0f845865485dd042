#pragma once  // src/shell/request_trust.h: whether the loopback server serves a request, from its head alone

#include <optional>
#include <string>
#include <string_view>

namespace brisklane::shell {

// The request header that signs a request in: the session secret the page holds in its tab's
// session storage. A browser sends a header only where a script of the page's own origin (our
// exact port) puts it, unlike a cookie, which it sends to every port of 127.0.0.1.
inline constexpr std::string_view session_header = "Brisklane-Session";
// The request header of the one call that exchanges an entry token for the session secret.
inline constexpr std::string_view token_header = "Brisklane-Token";
// The route of that exchange.
inline constexpr std::string_view session_route = "/session";

// What the server decides by, as the request's head carried it. A header the request lacks is
// nothing (an empty Host reads as a wrong one).
struct RequestFacts {
    std::string_view method;
    std::string_view path;  // the target before any '?', exactly as sent (no escapes decoded)
    std::string_view host;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> session;  // the session_header
    bool has_body = false;                    // a Content-Length other than 0, or a Transfer-Encoding
};

// Why a request is refused: the status and the plain-text body.
struct Refusal {
    int status = 0;
    std::string_view why;
};

// "127.0.0.1:<port>" and "http://127.0.0.1:<port>".
[[nodiscard]] std::string loopback_host(int port);
[[nodiscard]] std::string loopback_origin(int port);

// 32 random bytes from the kernel as 64 hex digits; aborts when the kernel gives none, since a
// guessable secret would hand the commands to any local page.
[[nodiscard]] std::string random_secret();

// Compares secrets in time independent of where they first differ.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

// Routes served without the session: a GET of the pages, scripts and styles (the same bytes the
// executable holds, and a page that is not signed in can do nothing), and the token exchange
// (POST session_route). Everything else, the commands, their replies, the event stream and the
// test endpoints included, needs the session. A path with an escape ('%') is never open, so no
// spelling of a closed route can pass for an open one.
[[nodiscard]] bool is_open_route(std::string_view method, std::string_view path);

// Nothing when the server at `port` with the session secret `session` may serve the request:
// exactly our Host, our Origin when one is sent (and one on every POST), and the session header
// on every route that is not open. An open route takes no body, so that one not signed in is
// never read past its head.
[[nodiscard]] std::optional<Refusal> request_refusal(const RequestFacts& request, int port, std::string_view session);

// Whether the request carries the session secret `session`.
[[nodiscard]] bool is_signed_in(const RequestFacts& request, std::string_view session);

}  // namespace brisklane::shell
