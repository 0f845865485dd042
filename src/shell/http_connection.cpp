#include "shell/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace brisklane::shell {

namespace {

// Whether `fd` becomes ready for `events` within `timeout`.
bool ready_within(int fd, short events, std::chrono::microseconds timeout)
{
    pollfd watched{fd, events, 0};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    for (;;) {
        const int got = ::poll(&watched, 1, static_cast<int>(ms));
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 && (watched.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

void address_text(const sockaddr_in& address, std::string& ip, int& port)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
}

// A connection's socket as the library reads and writes it, with the bytes the gate read first.
// The socket is non-blocking; every read and write waits for it within the server's timeouts,
// as the library's own socket stream does.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string received, std::chrono::microseconds read_timeout,
        std::chrono::microseconds write_timeout)
        : fd_(fd), received_(std::move(received)), read_timeout_(read_timeout), write_timeout_(write_timeout)
    {
    }

    bool is_readable() const override { return offset_ < received_.size() || ready_within(fd_, POLLIN, read_timeout_); }

    // Ready to write, and the client has not gone: a stream of events to a closed page ends at
    // its next piece instead of writing into a connection nobody reads.
    bool is_writable() const override { return ready_within(fd_, POLLOUT, write_timeout_) && peer_still_there(); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (offset_ < received_.size()) {
            const std::size_t taken = std::min(size, received_.size() - offset_);
            std::memcpy(ptr, received_.data() + offset_, taken);
            offset_ += taken;
            return static_cast<ssize_t>(taken);
        }
        for (;;) {
            if (!ready_within(fd_, POLLIN, read_timeout_))
                return -1;
            const ssize_t got = ::recv(fd_, ptr, size, 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            return got;
        }
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        for (;;) {
            if (!ready_within(fd_, POLLOUT, write_timeout_))
                return -1;
            const ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(false, ip, port); }
    socket_t socket() const override { return fd_; }

    // The bytes the gate read that the request did not use.
    std::string unread() && { return std::move(received_).substr(offset_); }

private:
    bool peer_still_there() const
    {
        if (!ready_within(fd_, POLLIN, std::chrono::microseconds(0)))
            return true;
        char byte = 0;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }

    void address_of(bool peer, std::string& ip, int& port) const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int got = peer ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length)
                             : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        if (got == 0)
            address_text(address, ip, port);
    }

    int fd_;
    std::string received_;
    std::size_t offset_ = 0;
    std::chrono::microseconds read_timeout_;
    std::chrono::microseconds write_timeout_;
};

// The library's task queue for connections of its own accept loop, which has none to serve:
// each is handed to process_and_close_socket at once.
class NoConnections final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

}  // namespace

PageServer::PageServer()
{
    new_task_queue = [] { return new NoConnections(); };
}

PageServer::~PageServer() { stop_serving(); }

std::expected<void, std::string> PageServer::start()
{
    // A Unix socket bound without a name gets an abstract one from the kernel; whoever finds it
    // there finds every connection closed unserved.
    const sa_family_t unix_family = AF_UNIX;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr*>(&unix_family), sizeof unix_family) != 0
        || ::listen(socket, 1) != 0) {
        const int error = errno;
        if (socket >= 0)
            ::close(socket);
        return std::unexpected(platform::os_error_text("Could not make the server's idle socket", error));
    }
    svr_sock_ = socket;
    loop_ = std::thread([this] { (void)listen_after_bind(); });
    // The library's stop() is lost when it comes before the loop has started.
    while (!is_running())
        std::this_thread::yield();
    return {};
}

void PageServer::stop_serving()
{
    if (!loop_.joinable())
        return;
    stop();
    loop_.join();
}

bool PageServer::process_and_close_socket(socket_t sock)
{
    ::close(sock);
    return false;
}

std::optional<GateConnection> PageServer::serve(GateConnection connection)
{
    using std::chrono::microseconds;
    using std::chrono::seconds;
    ConnectionStream stream(connection.socket.get(), std::move(connection.received),
        seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
        seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    bool closed = false;
    bool served = false;
    try {
        served = process_request(stream, false, closed, nullptr);
    } catch (...) {
        served = false;  // the library catches its handlers' exceptions; anything else ends the connection
    }
    if (!served || closed)
        return std::nullopt;
    connection.received = std::move(stream).unread();
    return connection;
}

}  // namespace brisklane::shell
