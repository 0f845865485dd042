// The loopback server's reading of a request head and its decision on it: the input is the bytes
// a client sends, given to the head scanner in two pieces (the first byte says where the input
// splits), then, when a whole head came, read for the trust decision.
#include "shell/request_head.h"
#include "shell/request_trust.h"
#include "fuzz_support.h"

using namespace brisklane;

namespace {

constexpr int port = 41234;
constexpr std::string_view session = "5e55105e55105e55105e55105e55105e55105e55105e55105e55105e55105e55";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes = fuzz::as_text(data + 1, size - 1);
    const std::size_t split = std::min<std::size_t>(data[0] * bytes.size() / 255, bytes.size());
    shell::HeadScanner scanner;
    shell::HeadState state = scanner.scan(bytes.substr(0, split));
    if (state == shell::HeadState::Incomplete)
        state = scanner.scan(bytes);
    if (state != shell::HeadState::Complete)
        return 0;
    fuzz::require(scanner.head_bytes() <= shell::max_head_bytes && scanner.head_bytes() <= bytes.size(), "a head within the bound");
    const std::string_view head = bytes.substr(0, scanner.head_bytes());
    fuzz::require(head.ends_with("\r\n\r\n"), "a head ends with an empty line");
    auto facts = shell::read_request_facts(head);
    if (!facts) {
        fuzz::require(facts.error().status == 400, "a head that does not read is a bad request");
        return 0;
    }
    const auto refusal = shell::request_refusal(*facts, port, session);
    if (refusal) {
        fuzz::require(refusal->status >= 400 && !refusal->why.empty(), "a refusal is an error status with a reason");
        return 0;
    }
    // Served: only ever to ourselves, from our own page, and with the session or on an open
    // route without a body.
    fuzz::require(facts->host == shell::loopback_host(port), "served only under our exact host");
    fuzz::require(!facts->origin || *facts->origin == shell::loopback_origin(port), "served only to our origin");
    fuzz::require(facts->method != "POST" || facts->origin, "a POST carries our origin");
    const bool open = shell::is_open_route(facts->method, facts->path) && !facts->has_body;
    fuzz::require(open || facts->session == session, "served only with the session header");
    fuzz::require(open || head.find(session) != std::string_view::npos, "the session secret was sent");
    fuzz::require(facts->path.find('%') == std::string_view::npos || !open, "no escaped path is open");
    return 0;
}
