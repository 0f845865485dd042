/*
 * Holds connections on one thread until a whole request head is in, then hands each to serve or
 * sends it a refusal. run_loop waits on one epoll set for the listening socket, an eventfd and the
 * held sockets; after each batch expire handles deadlines that have passed. A connection goes
 * through admit, read_head and judge_head, and a refused one then through refuse, write_refusal
 * and drain. Other threads pass work in through `returned` and `stopped`, under the mutex, and
 * then write to the eventfd to wake the gate thread.
 */
#include "shell/connection_gate.h"

#include "platform/os_error.h"
#include "shell/loopback_peer.h"
#include "shell/request_head.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brisklane::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t read_chunk_bytes = std::size_t{16} << 10;
constexpr int max_events = 256;
// Connections taken from the listening socket in one turn before the others are read again, so
// a flood of new connections cannot keep the held ones waiting.
constexpr int accepts_per_turn = 256;
// Reads of a refused connection's input in one turn.
constexpr int drains_per_turn = 16;

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 408: return "Request Timeout";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

// Builds the reply as one string, so that write_refusal only sends bytes and cuts off what went.
// Content-Length counts the bytes of `why`: 22 for "malformed request head".
std::string refusal_response(const Refusal& refusal)
{
    return "HTTP/1.1 " + std::to_string(refusal.status) + " " + std::string(reason_phrase(refusal.status))
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(refusal.why.size())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(refusal.why);
}

// EINTR counts as not ready too: the caller goes back to the loop, and the level-triggered epoll
// watch reports the socket again if it still has something to give.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// One connection the gate holds.
struct Held {
    GateConnection connection;
    HeadScanner scanner;
    Clock::time_point deadline;
    bool started = false;   // a byte of the head has come
    bool refusing = false;  // its refusal is going out and its input is read away
    std::string unsent;     // the refusal's bytes not yet written
};

constexpr Refusal slow_head{408, "the request head took too long"};
constexpr Refusal oversized_head{431, oversized_head_text};
constexpr Refusal malformed_head{400, "malformed request head"};

}  // namespace

struct ConnectionGate::State {
    State(uid_t own_uid, GateOptions options, HeadJudge judge, ServeConnection serve)
        : options(options), judge(std::move(judge)), serve(std::move(serve)), budget(own_uid, options.limits)
    {
    }

    const GateOptions options;
    // judge and serve run on the gate thread between reads of other connections, so a slow one
    // holds them all up, and an exception from either reaches run() and ends the loop.
    const HeadJudge judge;
    const ServeConnection serve;
    PeerBudget budget;
    std::optional<LoopbackPeers> peers;
    platform::UniqueFd listener;
    platform::UniqueFd epoll;
    platform::UniqueFd wake;
    // Kept open so that at the descriptor limit one can be given up to take a connection off
    // the queue and close it, instead of the listening socket staying ready for ever.
    platform::UniqueFd reserve;
    int port = 0;
    std::thread thread;

    std::mutex mutex;  // guards `returned` and `stopped`
    std::vector<GateConnection> returned;
    bool stopped = false;

    // The gate thread's own.
    std::unordered_map<int, Held> held;
    // Ordered by time, so the first entry is the next to run out. Each held connection has one
    // entry, with the same time as its Held::deadline.
    std::set<std::pair<Clock::time_point, int>> deadlines;

    void run();
    void run_loop();
    [[nodiscard]] int wait_ms(Clock::time_point now) const;
    void accept_some();
    void shed_one();
    void admit(GateConnection connection);
    void take_returned();
    void on_event(int fd, std::uint32_t events);
    void read_head(int fd, Held& h);
    void judge_head(int fd, Held& h);
    void refuse(int fd, Held& h, const Refusal& refusal);
    void write_refusal(int fd, Held& h);
    void drain(int fd);
    void expire(Clock::time_point now);
    void set_deadline(int fd, Held& h, Clock::time_point when);
    void watch(int fd, std::uint32_t events, int operation) const;
    void drop(int fd);
};

void ConnectionGate::State::watch(int fd, std::uint32_t events, int operation) const
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    (void)::epoll_ctl(epoll.get(), operation, fd, &event);
}

void ConnectionGate::State::set_deadline(int fd, Held& h, Clock::time_point when)
{
    // The old entry is found by the old time, so it goes before h.deadline changes. Left behind,
    // it would make expire act on this descriptor too early, or throw from held.at once the
    // connection is gone.
    deadlines.erase({h.deadline, fd});
    h.deadline = when;
    deadlines.insert({when, fd});
}

// Forgets a connection in `deadlines`, the epoll set and `held`. The explicit epoll removal
// matters when judge_head has moved the socket out first: the descriptor then stays open and would
// go on being reported here. A Held reference to this connection is dead afterwards.
void ConnectionGate::State::drop(int fd)
{
    const auto found = held.find(fd);
    if (found == held.end())
        return;
    deadlines.erase({found->second.deadline, fd});
    (void)::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
    held.erase(found);  // closes the socket and gives its slot back
}

int ConnectionGate::State::wait_ms(Clock::time_point now) const
{
    if (deadlines.empty())
        return -1;
    // Rounded up, because rounding down would turn 0.4 ms into a wait of 0 and spin until the
    // deadline. A passed deadline gives 0, and after the longest wait, 60,000 ms, the loop just
    // computes again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines.begin()->first - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void ConnectionGate::State::shed_one()
{
    if (!reserve)
        return;
    reserve = {};
    const platform::UniqueFd shed(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    reserve = platform::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

void ConnectionGate::State::accept_some()
{
    for (int i = 0; i < accepts_per_turn; ++i) {
        platform::UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE)
                shed_one();
            return;
        }
        uid_t uid = unknown_peer;
        if (peers)
            uid = peers->peer_uid(socket.get()).value_or(unknown_peer);
        std::optional<PeerBudget::Slot> slot = budget.take(uid);
        if (!slot)
            continue;  // its user holds all it may: closed unread
        admit(GateConnection{std::move(socket), uid, {}, std::move(*slot)});
    }
}

void ConnectionGate::State::admit(GateConnection connection)
{
    const int fd = connection.socket.get();
    Held& h = held[fd];
    h.connection = std::move(connection);
    h.started = !h.connection.received.empty();
    h.deadline = Clock::now() + (h.started ? options.head_time : options.idle_time);
    deadlines.insert({h.deadline, fd});
    watch(fd, EPOLLIN, EPOLL_CTL_ADD);
    // What the last request left unread may hold the next head already, and no more may come.
    if (h.started)
        judge_head(fd, h);
}

void ConnectionGate::State::take_returned()
{
    std::vector<GateConnection> back;
    {
        const std::lock_guard lock(mutex);
        // Swapped out so that admitting runs without the lock: admit may call serve, and whoever
        // gets the connection there may call take_back, which takes the same mutex.
        back.swap(returned);
    }
    for (GateConnection& connection : back) {
        // judge_head gave the slot back if the head signed in, so the connection must get one
        // again before its next head is read.
        if (!connection.slot.held()) {
            std::optional<PeerBudget::Slot> slot = budget.take(connection.peer_uid);
            if (!slot)
                continue;  // closed
            connection.slot = std::move(*slot);
        }
        admit(std::move(connection));
    }
}

void ConnectionGate::State::on_event(int fd, std::uint32_t events)
{
    const auto found = held.find(fd);
    if (found == held.end())
        return;
    Held& h = found->second;
    if (!h.refusing) {
        read_head(fd, h);
        return;
    }
    if ((events & EPOLLOUT) != 0 && !h.unsent.empty()) {
        write_refusal(fd, h);
        return;
    }
    drain(fd);
}

void ConnectionGate::State::read_head(int fd, Held& h)
{
    char chunk[read_chunk_bytes];
    // One read of at most 16,384 bytes per event, so a fast sender cannot hold up the others.
    // Bytes past the head stay in `received` and go to serve.
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && would_block(errno))
        return;
    if (got <= 0) {
        drop(fd);
        return;
    }
    h.connection.received.append(chunk, static_cast<std::size_t>(got));
    if (!h.started) {
        h.started = true;
        // Set at the first byte only. With the defaults, a first byte 3 s after admission moves
        // the deadline from 5 s to 8 s, and later bytes leave it there.
        set_deadline(fd, h, Clock::now() + options.head_time);
    }
    judge_head(fd, h);
}

// Callers must not use h afterwards: each outcome but Incomplete can end in drop, which destroys
// it.
void ConnectionGate::State::judge_head(int fd, Held& h)
{
    switch (h.scanner.scan(h.connection.received)) {
    case HeadState::Incomplete:
        return;
    case HeadState::TooLarge:
        refuse(fd, h, oversized_head);
        return;
    case HeadState::Malformed:
        refuse(fd, h, malformed_head);
        return;
    case HeadState::Complete:
        break;
    }
    const HeadDecision decision = judge(std::string_view(h.connection.received).substr(0, h.scanner.head_bytes()));
    if (decision.refusal) {
        refuse(fd, h, *decision.refusal);
        return;
    }
    if (decision.signed_in)
        h.connection.slot.release();
    // The socket moves out before drop, which would otherwise close it with the entry. The epoll
    // watch ends before serve, so that this thread no longer reads bytes meant for whoever serves
    // the request.
    GateConnection admitted = std::move(h.connection);
    drop(fd);
    serve(std::move(admitted));
}

void ConnectionGate::State::refuse(int fd, Held& h, const Refusal& refusal)
{
    h.refusing = true;
    h.unsent = refusal_response(refusal);
    h.connection.received = std::string();  // the head is done with; its memory goes now
    set_deadline(fd, h, Clock::now() + options.drain_time);
    // Comes before write_refusal, which narrows the watch to EPOLLIN once everything is sent. In
    // the other order EPOLLOUT would stay on and wake the loop without pause.
    watch(fd, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
    write_refusal(fd, h);
}

void ConnectionGate::State::write_refusal(int fd, Held& h)
{
    const ssize_t sent = ::send(fd, h.unsent.data(), h.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && would_block(errno))
        return;
    if (sent < 0) {
        drop(fd);
        return;
    }
    h.unsent.erase(0, static_cast<std::size_t>(sent));
    if (!h.unsent.empty())
        return;
    (void)::shutdown(fd, SHUT_WR);
    // Nothing is left to write, and a writable socket would be reported every round.
    watch(fd, EPOLLIN, EPOLL_CTL_MOD);
}

void ConnectionGate::State::drain(int fd)
{
    char chunk[read_chunk_bytes];
    // At most 16 reads of 16 KiB, so 256 KiB a turn. The deadline is not moved here, so a client
    // that keeps sending is still cut off.
    for (int i = 0; i < drains_per_turn; ++i) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && would_block(errno))
            return;
        if (got <= 0) {
            drop(fd);
            return;
        }
    }
}

void ConnectionGate::State::expire(Clock::time_point now)
{
    // Either branch takes the first entry out of the way: drop erases it, and refuse puts it
    // drain_time ahead. A silent connection goes without a word, while a half-sent head gets the
    // 408.
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
        const int fd = deadlines.begin()->second;
        Held& h = held.at(fd);
        if (h.refusing || !h.started)
            drop(fd);
        else
            refuse(fd, h, slow_head);
    }
}

void ConnectionGate::State::run_loop()
{
    epoll_event events[max_events];
    for (;;) {
        const int ready = ::epoll_wait(epoll.get(), events, max_events, wait_ms(Clock::now()));
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(platform::os_error_text("Could not wait for connections", errno));
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake.get()) {
                // The counter is reset before the list is taken. take_back adds to the list first
                // and writes second, so a connection that arrives after the swap raises a new
                // event and is not forgotten.
                std::uint64_t count = 0;
                (void)::read(wake.get(), &count, sizeof count);
                {
                    const std::lock_guard lock(mutex);
                    if (stopped)
                        return;
                }
                take_returned();
            } else if (fd == listener.get()) {
                accept_some();
            } else {
                on_event(fd, events[i].events);
            }
        }
        // Runs after the events, so that a head whose last bytes came in this batch is judged
        // before its deadline is looked at.
        expire(Clock::now());
    }
}

// An exception leaving the thread's function would end the program, so it is reported here, and
// the held connections are closed on the thread that owns them.
void ConnectionGate::State::run()
{
    try {
        run_loop();
    } catch (const std::exception& error) {
        std::cerr << "The browser backend stopped taking connections: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "The browser backend stopped taking connections\n";
    }
    held.clear();
    deadlines.clear();
}

std::expected<std::unique_ptr<ConnectionGate>, std::string> ConnectionGate::open(
    uid_t own_uid, GateOptions options, HeadJudge judge, ServeConnection serve)
{
    auto state = std::make_unique<State>(own_uid, options, std::move(judge), std::move(serve));
    state->listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!state->listener || ::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(state->listener.get(), SOMAXCONN) != 0
        || ::getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(platform::os_error_text("Could not listen on 127.0.0.1", errno));
    state->port = ntohs(address.sin_port);
    state->epoll = platform::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    state->wake = platform::UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->epoll || !state->wake)
        return std::unexpected(platform::os_error_text("Could not prepare the connection gate", errno));
    state->reserve = platform::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    state->watch(state->listener.get(), EPOLLIN, EPOLL_CTL_ADD);
    state->watch(state->wake.get(), EPOLLIN, EPOLL_CTL_ADD);
    if (auto peers = LoopbackPeers::open())
        state->peers.emplace(std::move(*peers));
    else
        std::cerr << "Brisklane cannot tell local users apart, so it counts them as one: " << peers.error() << '\n';
    State& running = *state;
    state->thread = std::thread([&running] { running.run(); });
    return std::unique_ptr<ConnectionGate>(new ConnectionGate(std::move(state)));
}

ConnectionGate::ConnectionGate(std::unique_ptr<State> state) : state_(std::move(state)) {}

ConnectionGate::~ConnectionGate() { stop(); }

int ConnectionGate::port() const { return state_->port; }

void ConnectionGate::take_back(GateConnection connection)
{
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopped)
            return;  // closed as it goes out of scope
        state_->returned.push_back(std::move(connection));
    }
    const std::uint64_t one = 1;
    (void)::write(state_->wake.get(), &one, sizeof one);
}

void ConnectionGate::stop()
{
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopped)
            return;
        state_->stopped = true;
        state_->returned.clear();
    }
    const std::uint64_t one = 1;
    (void)::write(state_->wake.get(), &one, sizeof one);
    // The listener is closed only after the thread has ended, because run_loop still uses it. The
    // gate thread must not call stop(), as it would wait for itself.
    if (state_->thread.joinable())
        state_->thread.join();
    state_->listener = {};
}

}  // namespace brisklane::shell
