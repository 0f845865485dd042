#pragma once  // src/shell/connection_gate.h: the browser backend's listening socket, and each connection until its head is in

#include "platform/unique_fd.h"
#include "shell/peer_budget.h"
#include "shell/request_trust.h"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::shell {

// A connection between requests, as the gate holds it and hands it on.
struct GateConnection {
    platform::UniqueFd socket;  // non-blocking
    uid_t peer_uid = unknown_peer;
    // Bytes read from the socket and not yet used. Handed on: the head first, then whatever came
    // after it (the start of a body). Taken back: what the last request left unread.
    std::string received;
    // Held while the connection is not signed in; given back once a signed-in head is in.
    PeerBudget::Slot slot;
};

struct GateOptions {
    PeerLimits limits;
    // From the first byte of a head to its end, however slowly it trickles in.
    std::chrono::milliseconds head_time{5'000};
    // Before the first byte of a head; a connection that stays silent this long is closed.
    std::chrono::milliseconds idle_time{5'000};
    // How long a refused connection's input is read away after the refusal was sent, so that
    // closing does not reset the connection before the client has read why.
    std::chrono::milliseconds drain_time{2'000};
};

// The decision on a complete head (its bytes, final empty line included): a refusal to send,
// or nothing to serve the request, saying whether the head signed in.
struct HeadDecision {
    std::optional<Refusal> refusal;
    bool signed_in = false;
};
using HeadJudge = std::function<HeadDecision(std::string_view head)>;
// Takes a connection whose head was judged fit to serve. Called on the gate's thread: it must
// hand the work on and return at once.
using ServeConnection = std::function<void(GateConnection connection)>;

// Listens on 127.0.0.1 at a port the system picks, and holds every connection on one thread of
// its own, with no thread per connection, until a whole head has come: it reads the head within
// max_head_bytes and max_header_lines (431 past them, 400 for one the HTTP library could read
// otherwise) and within head_time of its first byte (408), and lets each local user hold only
// as many connections not yet signed in as the PeerBudget allows, closing any past that at once.
// A connection whose head the judge passes goes to `serve`; one it refuses gets the refusal and
// is closed. So any number of connections that never finish a head cost their owner's budget
// and a small buffer each, and the page's own requests, from its own user, still come through.
class ConnectionGate {
public:
    // Binds and starts the gate's thread. Fails when no port can be bound. The peer of each
    // connection is looked up in the kernel's socket table; where the kernel offers none, every
    // peer counts as one other user (unknown_peer).
    [[nodiscard]] static std::expected<std::unique_ptr<ConnectionGate>, std::string> open(
        uid_t own_uid, GateOptions options, HeadJudge judge, ServeConnection serve);
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;
    // Stops the gate (see stop()).
    ~ConnectionGate();

    [[nodiscard]] int port() const;

    // Takes back a connection whose request was answered and that stays open, to read its next
    // head. One that holds no slot takes one, or is closed when its user's budget is full. Safe
    // from any thread; after stop() it closes the connection.
    void take_back(GateConnection connection);

    // Closes the listening socket and every connection the gate holds, and ends its thread.
    // Connections handed on stay with whoever has them. Idempotent.
    void stop();

    struct State;

private:
    explicit ConnectionGate(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace brisklane::shell
