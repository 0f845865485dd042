// The loopback server's decision on a request from its Host, Origin and Cookie headers. The
// input's NUL-separated fields are the method, the path, the token parameter's presence ("1"),
// the Host, the Origin (absent when the field is missing) and the Cookie header.
#include "shell/request_trust.h"
#include "fuzz_support.h"

using namespace brisklane;

namespace {

constexpr int port = 41234;
constexpr std::string_view session = "5e55105e55105e55105e55105e55105e55105e55105e55105e55105e55105e55";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto fields = fuzz::split_at_nul(fuzz::as_text(data, size));
    const bool has_origin = fields.size() > 4;
    fields.resize(6);
    const shell::RequestFacts request{fields[0], fields[1], fields[2] == "1", fields[3],
        has_origin ? std::optional<std::string_view>(fields[4]) : std::nullopt, fields[5]};
    const auto refusal = shell::request_refusal(request, port, session);
    if (refusal) {
        fuzz::require(refusal->status >= 400 && !refusal->why.empty(), "a refusal is an error status with a reason");
        return 0;
    }
    // Served: only ever to ourselves, from our own page, and with the session or on the entry address.
    fuzz::require(request.host == shell::loopback_host(port), "served only under our exact host");
    fuzz::require(!request.origin || *request.origin == shell::loopback_origin(port), "served only to our origin");
    fuzz::require(request.method != "POST" || request.origin, "a POST carries our origin");
    const bool entry = request.method == "GET" && request.path == "/" && request.has_token;
    fuzz::require(entry || shell::cookie_value(request.cookie_header, shell::session_cookie_name(port)) == session,
                  "served only with the session cookie");
    fuzz::require(entry || request.cookie_header.find(session) != std::string_view::npos,
                  "the session secret was sent");
    return 0;
}
