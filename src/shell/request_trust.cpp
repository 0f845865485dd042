#include "shell/request_trust.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace brisklane::shell {

namespace {

// The cookie's name carries the port: a browser keeps cookies per host, not per port, so two
// instances under one name would each replace the other's and sign it out.
constexpr std::string_view session_cookie_prefix = "brisklane_session_";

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

std::string session_cookie_name(int port) { return std::string(session_cookie_prefix) + std::to_string(port); }

std::string cookie_value(std::string_view cookie_header, std::string_view name)
{
    std::string_view rest = cookie_header;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<Refusal> request_refusal(const RequestFacts& request, int port, std::string_view session)
{
    // An exact Host defeats a rebound DNS name that points at us; an exact Origin keeps other
    // sites' pages out even where the browser would send our cookie.
    if (request.host != loopback_host(port))
        return Refusal{421, "wrong host"};
    if (request.origin && *request.origin != loopback_origin(port))
        return Refusal{403, "wrong origin"};
    if (request.method == "POST" && !request.origin)
        return Refusal{403, "missing origin"};
    if (request.method == "GET" && request.path == "/" && request.has_token)
        return std::nullopt;  // the entry address, checked by its own route
    if (!same_secret(cookie_value(request.cookie_header, session_cookie_name(port)), session))
        return Refusal{401, "not signed in: open the address the program printed"};
    return std::nullopt;
}

}  // namespace brisklane::shell
