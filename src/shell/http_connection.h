#pragma once  // src/shell/http_connection.h: the HTTP library's request handling over connections the gate hands on

// A file that includes this needs the HTTP library's compile switches (src/CMakeLists.txt).
#include <httplib.h>

#include "shell/connection_gate.h"

#include <expected>
#include <optional>
#include <string>
#include <thread>

namespace brisklane::shell {

// The HTTP library's server with its routes, handlers, body reading and response writing, fed
// one request at a time by the ConnectionGate instead of from a socket of its own: the gate has
// already read the head (with its bounds and the trust decision), and the library reads it again
// from the bytes the gate kept, then the body and any further bytes from the socket.
class PageServer final : public httplib::Server {
public:
    PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer() override;

    // Starts the library's own accept loop on a socket that serves nothing, and returns once it
    // runs: the library writes a body it streams (a reply written as it is sent, the event
    // stream) only while that loop runs, and stops writing once it ends. Fails when no socket
    // can be made.
    [[nodiscard]] std::expected<void, std::string> start();
    // Ends the loop: every body being streamed stops at its next piece. Idempotent.
    void stop_serving();

    // Serves the one request whose head starts `connection.received`, on the calling thread,
    // reading and writing with the server's read and write timeouts. Answers the connection
    // with what the request left unread when it stays open for another request, or nothing when
    // it is done with (closed by then). Never throws.
    [[nodiscard]] std::optional<GateConnection> serve(GateConnection connection);

private:
    // A connection on the idle socket is closed unserved.
    bool process_and_close_socket(socket_t sock) override;

    std::thread loop_;
};

}  // namespace brisklane::shell
