#include "shell/request_trust.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace brisklane::shell {

namespace {

// The routes a page reaches only signed in, whatever the method.
constexpr std::array<std::string_view, 3> closed_paths = {"/invoke", "/reply", "/events"};
constexpr std::string_view test_routes = "/__test/";

}  // namespace

std::string random_secret()
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::abort();  // a guessable token would hand the commands to any local page
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::string loopback_host(int port) { return "127.0.0.1:" + std::to_string(port); }

std::string loopback_origin(int port) { return "http://" + loopback_host(port); }

bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool is_open_route(std::string_view method, std::string_view path)
{
    // The HTTP library decodes escapes in the path before it routes: "/%69nvoke" is "/invoke" there.
    if (!path.starts_with('/') || path.find('%') != std::string_view::npos)
        return false;
    if (method == "POST")
        return path == session_route;
    if (method != "GET")
        return false;
    for (const std::string_view closed : closed_paths)
        if (path == closed)
            return false;
    return !path.starts_with(test_routes);
}

bool is_signed_in(const RequestFacts& request, std::string_view session)
{
    return request.session && same_secret(*request.session, session);
}

std::optional<Refusal> request_refusal(const RequestFacts& request, int port, std::string_view session)
{
    // An exact Host defeats a rebound DNS name that points at us; an exact Origin keeps other
    // sites' pages out, including another port of 127.0.0.1.
    if (request.host != loopback_host(port))
        return Refusal{421, "wrong host"};
    if (request.origin && *request.origin != loopback_origin(port))
        return Refusal{403, "wrong origin"};
    if (request.method == "POST" && !request.origin)
        return Refusal{403, "missing origin"};
    if (is_open_route(request.method, request.path)) {
        if (request.has_body)
            return Refusal{400, "this request takes no body"};
        return std::nullopt;
    }
    if (!is_signed_in(request, session))
        return Refusal{401, "not signed in: open the address the program printed, or start the program again for a new one"};
    return std::nullopt;
}

}  // namespace brisklane::shell
