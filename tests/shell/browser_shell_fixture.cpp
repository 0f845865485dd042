/*
 * Starts a real backend for a test, runs its main loop on a second thread and talks to it over
 * loopback. Requests reach a handler that records the command and then answers it or, for "hold",
 * stores the reply function until the test asks for it. The command list and the held replies are
 * shared between threads under one mutex. Signing in trades the token in the entry address for a
 * session secret that later requests carry.
 */
#include "browser_shell_fixture.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "shell/request_trust.h"

namespace brisklane::shell::test {

namespace {

using nlohmann::json;

// A reply written as it is sent, in the given pieces.
ReplyText streamed_reply(std::vector<std::string> pieces)
{
    // The total has to be known before the first piece is sent; the pieces "ab" and "c" announce 3
    // bytes. Sending stops as soon as the sink returns false.
    std::size_t size = 0;
    for (const std::string& piece : pieces)
        size += piece.size();
    return ReplyText(size, [pieces = std::move(pieces)](const ReplyText::Sink& sink) {
        for (const std::string& piece : pieces)
            if (!sink(piece))
                return;
    });
}

}  // namespace

void BrowserShellTest::start(BrowserShellOptions options)
{
    auto started = BrowserShell::start(options);
    // A failed assertion leaves only this function, with shell_ still null; TearDown checks for
    // that.
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
    ShellHandlers handlers;
    handlers.on_request = [this](PageRequest request) {
        {
            // The lock covers the recording and the holding, and is released before a reply is
            // sent, so answering never blocks the test's own calls.
            const std::lock_guard lock(mutex_);
            commands_.push_back(request.command);
            if (request.command == "hold") {
                held_.push_back(std::move(request.reply));
                held_changed_.notify_all();
                return;
            }
        }
        const json args = json::parse(request.args_json);
        if (request.command == "written")
            request.reply(args.at("ok").get<bool>(), args.at("text").get<std::string>());
        else if (request.command == "streamed")
            request.reply(true, streamed_reply(args.at("pieces").get<std::vector<std::string>>()));
        else
            request.reply(true, json{{"pong", args}}.dump());
    };
    // Handlers are set before the loop thread starts, so no request finds them missing.
    shell_->set_handlers(std::move(handlers));
    loop_ = std::thread([this] { shell_->run(); });
}

void BrowserShellTest::TearDown()
{
    if (!shell_)
        return;
    // Held calls are answered first so that none is still waiting at shutdown. The loop thread
    // uses the shell, so it must be joined before the shell is destroyed.
    release_held();
    shell_->exit(0);
    loop_.join();
    shell_.reset();
}

std::vector<std::string> BrowserShellTest::commands() const
{
    const std::lock_guard lock(mutex_);
    return commands_;
}

bool BrowserShellTest::wait_until_held(std::size_t count)
{
    std::unique_lock lock(mutex_);
    // Waiting gives up the mutex, which lets the handler add calls meanwhile. If enough are held
    // already, this returns at once.
    return held_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_.size() >= count; });
}

ReplyFn BrowserShellTest::take_held()
{
    const std::lock_guard lock(mutex_);
    // Needs at least one held call, so wait_until_held(1) has to succeed first; front() on an
    // empty list is undefined.
    ReplyFn held = std::move(held_.front());
    held_.clear();
    return held;
}

void BrowserShellTest::release_held()
{
    std::vector<ReplyFn> held;
    {
        const std::lock_guard lock(mutex_);
        // The list is emptied under the lock but answered outside it. Two held calls get "0" and
        // "1".
        held.swap(held_);
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i](true, std::to_string(i));
}

std::string BrowserShellTest::origin() const { return loopback_origin(shell_->port()); }

std::string BrowserShellTest::entry_target() const { return shell_->entry_address().substr(origin().size()); }

httplib::Client BrowserShellTest::client() const { return httplib::Client("127.0.0.1", shell_->port()); }

std::string BrowserShellTest::sign_in() const
{
    const std::string entry = shell_->entry_address();
    // The 6 is the length of "token=". Everything after it is taken, so the token has to come last
    // in the address.
    const std::string token = entry.substr(entry.find("token=") + 6);
    auto response = client().Post(std::string(session_route), {{"Origin", origin()}, {std::string(token_header), token}}, "",
        "application/json");
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and an empty session returned.
    EXPECT_TRUE(response && response->status == 200) << (response ? response->body : "no answer");
    if (!response || response->status != 200)
        return {};
    return json::parse(response->body).at("session").get<std::string>();
}

httplib::Headers BrowserShellTest::signed_in(const std::string& session) const
{
    return {{std::string(session_header), session}};
}

httplib::Headers BrowserShellTest::trusted_headers(const std::string& session) const
{
    return {{std::string(session_header), session}, {"Origin", origin()}};
}

platform::UniqueFd connect_loopback(int port)
{
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

platform::UniqueFd send_invoke(int port, const std::string& headers, const std::string& body)
{
    platform::UniqueFd fd = connect_loopback(port);
    if (!fd)
        return {};
    // Each line in headers must end with its own line break, as Content-Type follows directly; an
    // empty block is fine.
    const std::string request = "POST /invoke HTTP/1.1\r\nHost: " + loopback_host(port) + "\r\nOrigin: " + loopback_origin(port)
        + "\r\n" + headers + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a connection closed by the other side into an error instead of a signal
    // that ends the test program. A partial send counts as failure.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    return fd;
}

}  // namespace brisklane::shell::test
