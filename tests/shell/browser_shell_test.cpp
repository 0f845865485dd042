#include "shell/browser_shell.h"

// The HTTP library was built with these switches; its header must see the same ones.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"
#include "shell/assets.h"
#include "shell/command_body.h"

namespace brisklane::shell {
namespace {

using nlohmann::json;

// A reply written as it is sent, in the given pieces.
ReplyText streamed_reply(std::vector<std::string> pieces)
{
    std::size_t size = 0;
    for (const std::string& piece : pieces)
        size += piece.size();
    return ReplyText(size, [pieces = std::move(pieces)](const ReplyText::Sink& sink) {
        for (const std::string& piece : pieces)
            if (!sink(piece))
                return;
    });
}

// A started backend whose commands are recorded and answered {"pong": <args>}, except "written",
// answered with the reply text and outcome its arguments name, "streamed", answered with a reply
// written as it is sent in the pieces its arguments name, and "hold", which stays
// unanswered until the test releases it; its main loop runs on a thread of the test.
class BrowserShellTest : public testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(BrowserShellOptions options)
    {
        auto started = BrowserShell::start(options);
        ASSERT_TRUE(started) << started.error();
        shell_ = std::move(*started);
        ShellHandlers handlers;
        handlers.on_request = [this](PageRequest request) {
            {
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
        shell_->set_handlers(std::move(handlers));
        loop_ = std::thread([this] { shell_->run(); });
    }

    void TearDown() override
    {
        release_held();
        shell_->exit(0);
        loop_.join();
        shell_.reset();
    }

    std::vector<std::string> commands() const
    {
        const std::lock_guard lock(mutex_);
        return commands_;
    }

    // Waits until `count` "hold" calls have reached the handler; false when they did not
    // within a minute, which only a stuck backend needs.
    bool wait_until_held(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return held_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_.size() >= count; });
    }

    // The one call held so far, taken out of the list.
    ReplyFn take_held()
    {
        const std::lock_guard lock(mutex_);
        ReplyFn held = std::move(held_.front());
        held_.clear();
        return held;
    }

    // Answers every held call with its position among them.
    void release_held()
    {
        std::vector<ReplyFn> held;
        {
            const std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (std::size_t i = 0; i < held.size(); ++i)
            held[i](true, std::to_string(i));
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(shell_->port()); }
    std::string host() const { return "127.0.0.1:" + std::to_string(shell_->port()); }
    std::string entry_target() const { return shell_->entry_address().substr(origin().size()); }

    httplib::Client client() const { return httplib::Client("127.0.0.1", shell_->port()); }

    // Exchanges the entry token and returns the "name=value" session cookie.
    std::string sign_in() const
    {
        auto response = client().Get(entry_target().c_str());
        EXPECT_TRUE(response);
        if (!response)
            return {};
        const std::string set_cookie = response->get_header_value("Set-Cookie");
        return set_cookie.substr(0, set_cookie.find(';'));
    }

    httplib::Headers trusted_headers(const std::string& cookie) const
    {
        return {{"Cookie", cookie}, {"Origin", origin()}};
    }

    std::unique_ptr<BrowserShell> shell_;
    std::thread loop_;
    mutable std::mutex mutex_;
    std::condition_variable held_changed_;
    std::vector<std::string> commands_;
    std::vector<ReplyFn> held_;
};

// Sends one trusted POST /invoke on a connection of its own and leaves the answer unread, as a
// client does while it waits.
platform::UniqueFd send_invoke(int port, const std::string& cookie, const std::string& body)
{
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string request = "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " + origin
        + "\r\nCookie: " + cookie + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    return fd;
}

TEST_F(BrowserShellTest, TrustedInvokeRunsTheCommandAndAnswersTheReplyObject)
{
    const std::string cookie = sign_in();
    auto response = client().Post("/invoke", trusted_headers(cookie), R"({"cmd":"ping","args":{"n":1}})",
        "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(json::parse(response->body), json::parse(R"({"ok":true,"value":{"pong":{"n":1}}})"));
    EXPECT_EQ(commands(), std::vector<std::string>{"ping"});
}

// The handler's text is the reply object's value or error byte for byte, and the body goes out
// uncompressed even to a client that would take brotli or gzip.
TEST_F(BrowserShellTest, ReplyTextIsSentAsItIsInsideTheReplyObject)
{
    struct Case {
        const char* name;
        bool ok;
        const char* text;
        const char* body;
    };
    const Case cases[] = {
        {"value", true, R"({"size": 1.50, "n":2E3})", R"({"ok":true,"value":{"size": 1.50, "n":2E3}})"},
        {"error", false, R"("Cannot access '/x': gone")", R"({"ok":false,"error":"Cannot access '/x': gone"})"},
        {"empty_text_is_null", true, "", R"({"ok":true,"value":null})"},
    };
    const std::string cookie = sign_in();
    httplib::Headers headers = trusted_headers(cookie);
    headers.emplace("Accept-Encoding", "br, gzip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json request{{"cmd", "written"}, {"args", {{"ok", c.ok}, {"text", c.text}}}};
        auto response = client().Post("/invoke", headers, request.dump(), "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
        EXPECT_FALSE(response->has_header("Content-Encoding"));
    }
}

// A reply written as it is sent goes out with its length known, byte for byte, whether it comes
// with the call's response or is fetched from the page's stream later.
TEST_F(BrowserShellTest, WrittenReplyGoesOutAsItIsWrittenWithItsLength)
{
    const json pieces = {R"({"tree":[)", R"({"name":"a "b""},)", R"(1.50])", "}"};
    const std::string expected = R"({"ok":true,"value":{"tree":[{"name":"a "b""},1.50]}})";
    const std::string cookie = sign_in();
    auto direct = client().Post("/invoke", trusted_headers(cookie),
        json{{"cmd", "streamed"}, {"args", {{"pieces", pieces}}}}.dump(), "application/json");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->body, expected);
    EXPECT_EQ(direct->get_header_value("Content-Length"), std::to_string(expected.size()));

    auto pending = client().Post("/invoke", trusted_headers(cookie),
        json{{"cmd", "hold"}, {"args", json::object()}, {"stream", "page-1"}, {"call", "c1"}}.dump(), "application/json");
    ASSERT_TRUE(pending);
    ASSERT_TRUE(wait_until_held(1));
    take_held()(true, streamed_reply(pieces.get<std::vector<std::string>>()));
    auto fetched = client().Get("/reply?stream=page-1&call=c1", {{"Cookie", cookie}});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->body, expected);
}

// A reply with a binary form goes out as that form, under its media type and with its length,
// only to a call that asked for it, and only from behind the trust checks; every other call,
// and an error, gets the reply object with the text.
TEST_F(BrowserShellTest, BinaryFormGoesOnlyToACallThatAskedForIt)
{
    const std::string binary(100'000, '\x01');
    const auto with_binary = [&] {
        return ReplyText(4, [](const ReplyText::Sink& sink) { (void)sink("null"); },
            ReplyText::BinaryForm{"application/x-brisklane-scan-tree", binary.size(), [&](const ReplyText::Sink& sink) {
                for (std::size_t at = 0; at < binary.size(); at += 1000)
                    (void)sink(std::string_view(binary).substr(at, 1000));
            }});
    };
    struct Case {
        const char* name;
        bool asks;
        bool ok;
        const char* type;
    };
    const Case cases[] = {
        {"asked", true, true, "application/x-brisklane-scan-tree"},
        {"not_asked", false, true, "application/json"},
        {"error_even_when_asked", true, false, "application/json"},
    };
    const std::string cookie = sign_in();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json body{{"cmd", "hold"}, {"args", json::object()}, {"stream", "page-1"}, {"call", c.name}};
        if (c.asks)
            body["binary"] = true;
        auto pending = client().Post("/invoke", trusted_headers(cookie), body.dump(), "application/json");
        ASSERT_TRUE(pending);
        ASSERT_TRUE(wait_until_held(1));
        take_held()(c.ok, c.ok ? with_binary() : ReplyText(R"("SCAN_CANCELLED")"));
        const std::string target = std::string("/reply?stream=page-1&call=") + c.name;
        auto untrusted = client().Get(target.c_str());
        ASSERT_TRUE(untrusted);
        EXPECT_EQ(untrusted->status, 401) << "the reply route keeps the session check";
        auto fetched = client().Get(target.c_str(), {{"Cookie", cookie}});
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->get_header_value("Content-Type"), c.type);
        if (std::string_view(c.type) == "application/json") {
            EXPECT_EQ(fetched->body, c.ok ? R"({"ok":true,"value":null})" : R"({"ok":false,"error":"SCAN_CANCELLED"})");
            continue;
        }
        EXPECT_EQ(fetched->get_header_value("Content-Length"), std::to_string(binary.size()));
        EXPECT_EQ(fetched->body, binary);
    }
}

// A body that is not a command is refused before anything runs, and the server goes on serving.
// Arguments nested far deeper than any page writes used to overflow the stack of the thread that
// wrote them out again for the command.
TEST_F(BrowserShellTest, BodiesThatAreNotACommandAreRefusedAndServingGoesOn)
{
    const std::string deep_args = R"({"cmd":"ping","args":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    const std::pair<const char*, std::string> bodies[] = {
        {"not_json", "{cmd: ping}"},
        {"an_array", R"(["ping"])"},
        {"command_not_a_string", R"({"cmd":1})"},
        {"command_named_twice", R"({"cmd":"ping","cmd":"other"})"},
        {"arguments_nested_without_end", deep_args},
    };
    const std::string cookie = sign_in();
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        auto response = client().Post("/invoke", trusted_headers(cookie), body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 400);
    }
    EXPECT_TRUE(commands().empty());
    auto response = client().Post("/invoke", trusted_headers(cookie), R"({"cmd":"ping"})", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(json::parse(response->body), json::parse(R"({"ok":true,"value":{"pong":{}}})"));
}

// A body longer than any page sends is refused with 413 and a sentence, unread; the backend
// used to read and parse a body of any size.
TEST_F(BrowserShellTest, BodyPastTheSizeBoundIsRefusedUnread)
{
    const std::string head = R"({"cmd":"ping","args":{"text":")";
    const std::string tail = R"("}})";
    const std::string body = head + std::string(max_page_message_bytes + 1 - head.size() - tail.size(), 'x') + tail;
    const std::string cookie = sign_in();
    auto response = client().Post("/invoke", trusted_headers(cookie), body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 413);
    EXPECT_EQ(response->body, "the body is larger than 64 MiB");
    EXPECT_TRUE(commands().empty());
}

struct RefusedCase {
    const char* name;
    bool with_cookie;
    std::optional<std::string> host;    // nullopt: the right one
    std::optional<std::string> origin;  // nullopt: the right one; "" : none
    std::string content_type;
    int status;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class RefusedInvoke : public BrowserShellTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInvoke, IsAnsweredWithAnErrorAndRunsNothing)
{
    const RefusedCase& c = GetParam();
    const std::string cookie = sign_in();
    httplib::Headers headers;
    if (c.with_cookie)
        headers.emplace("Cookie", cookie);
    if (c.host)
        headers.emplace("Host", *c.host);
    const std::string origin_value = c.origin.value_or(origin());
    if (!origin_value.empty())
        headers.emplace("Origin", origin_value);

    auto response = client().Post("/invoke", headers, R"({"cmd":"ping","args":{}})", c.content_type.c_str());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_TRUE(commands().empty()) << "a refused request ran a command";
}

INSTANTIATE_TEST_SUITE_P(Security, RefusedInvoke, testing::Values(
    RefusedCase{"without_cookie", false, std::nullopt, std::nullopt, "application/json", 401},
    // A page on a rebound DNS name reaches our port under its own host name.
    RefusedCase{"rebound_host_name", true, "evil.example:8080", std::nullopt, "application/json", 421},
    RefusedCase{"localhost_alias", true, "localhost", std::nullopt, "application/json", 421},
    RefusedCase{"foreign_origin", true, std::nullopt, "http://evil.example", "application/json", 403},
    RefusedCase{"other_port_origin", true, std::nullopt, "http://127.0.0.1:1", "application/json", 403},
    RefusedCase{"post_without_origin", true, std::nullopt, "", "application/json", 403},
    // What a form on another site can send without a preflight.
    RefusedCase{"cross_site_text_plain", true, std::nullopt, std::nullopt, "text/plain", 415},
    RefusedCase{"cross_site_form", true, std::nullopt, std::nullopt, "application/x-www-form-urlencoded", 415},
    // The library itself refuses a multipart body that does not parse.
    RefusedCase{"cross_site_multipart", true, std::nullopt, std::nullopt, "multipart/form-data; boundary=x", 400}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(BrowserShellTest, WrongCookieIsRefused)
{
    (void)sign_in();
    const std::string forged = "brisklane_session_" + std::to_string(shell_->port()) + "=0123";
    auto response = client().Post("/invoke", trusted_headers(forged), R"({"cmd":"ping"})",
        "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 401);
    EXPECT_TRUE(commands().empty());
}

TEST_F(BrowserShellTest, TwoInstancesKeepCookiesTheBrowserCanHoldSideBySide)
{
    auto other = BrowserShell::start({});
    ASSERT_TRUE(other) << other.error();
    const std::string mine = sign_in();
    auto entry = httplib::Client("127.0.0.1", (*other)->port())
                     .Get((*other)->entry_address().substr(("http://127.0.0.1:" + std::to_string((*other)->port())).size()).c_str());
    ASSERT_TRUE(entry);
    const std::string set_cookie = entry->get_header_value("Set-Cookie");
    const std::string theirs = set_cookie.substr(0, set_cookie.find(';'));
    // A browser keeps one cookie per name and host, whatever the port.
    ASSERT_NE(mine.substr(0, mine.find('=')), theirs.substr(0, theirs.find('='))) << "one instance would sign the other out";

    auto response = client().Post("/invoke", trusted_headers(theirs + "; " + mine), R"({"cmd":"ping"})", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200) << "the other instance's cookie beside ours signed us out";
}

TEST_F(BrowserShellTest, TokenIsExchangedOnceForAStrictHttpOnlyCookie)
{
    auto wrong = client().Get("/?token=00");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403) << "a wrong token was accepted";

    auto first = client().Get(entry_target().c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/index.html");
    const std::string set_cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);

    auto second = client().Get(entry_target().c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 403);
    EXPECT_FALSE(second->has_header("Set-Cookie")) << "the token gave a second session";
}

TEST_F(BrowserShellTest, PagesCarryThePolicyAndNothingOutsideTheTableIsServed)
{
    const std::string cookie = sign_in();
    auto page = client().Get("/index.html", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);

    auto climbing = client().Get("/assets/../../etc/passwd", {{"Cookie", cookie}});
    ASSERT_TRUE(climbing);
    EXPECT_EQ(climbing->status, 404);
    auto without_cookie = client().Get("/index.html");
    ASSERT_TRUE(without_cookie);
    EXPECT_EQ(without_cookie->status, 401);
}

// Assets are stored compressed; a client that takes "br" gets those bytes untouched rather
// than the server compressing the file again on every request.
TEST_F(BrowserShellTest, AssetsGoOutAsStoredToClientsThatTakeBrotliAndPlainToOthers)
{
    const std::string cookie = sign_in();
    const Asset* stored = find_asset("/index.html");
    ASSERT_NE(stored, nullptr);
    auto raw = client();
    raw.set_decompress(false);

    auto compressed = raw.Get("/index.html", {{"Cookie", cookie}, {"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->status, 200);
    EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(compressed->body, std::string(stored->brotli.begin(), stored->brotli.end()));

    auto plain = raw.Get("/index.html", {{"Cookie", cookie}, {"Accept-Encoding", "gzip, br;q=0"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(plain->body, decompress(*stored).value_or("?"));
}

TEST_F(BrowserShellTest, EventsArriveAsServerSentEvents)
{
    const std::string cookie = sign_in();
    std::string received;
    auto response = client().Get(
        "/events", {{"Cookie", cookie}},
        [&](const httplib::Response&) {
            // The stream is registered before its headers go out, so nothing emitted now is lost.
            shell_->emit("menubar://navigate", "\"monitor\"");
            return true;
        },
        [&](const char* data, std::size_t length) {
            received.append(data, length);
            return received.find("\n\n") == std::string::npos;
        });
    EXPECT_EQ(received, "event: menubar://navigate\ndata: \"monitor\"\n\n");
}

// Each waiting call of a plain client holds a connection; none of them may keep an inline
// command from its answer.
TEST_F(BrowserShellTest, InlineCommandIsAnsweredWhileSixHundredCallsWaitOnTheirConnections)
{
    constexpr std::size_t waiting = 600;
    const std::string cookie = sign_in();
    std::vector<platform::UniqueFd> connections;
    for (std::size_t i = 0; i < waiting; ++i) {
        connections.push_back(send_invoke(shell_->port(), cookie, R"({"cmd":"hold","args":{}})"));
        ASSERT_TRUE(connections.back()) << "connection " << i;
    }
    ASSERT_TRUE(wait_until_held(waiting)) << "waiting calls kept others from reaching the commands";

    auto response = client().Post("/invoke", trusted_headers(cookie), R"({"cmd":"ping","args":{"n":2}})", "application/json");
    ASSERT_TRUE(response) << "the inline command got no answer";
    EXPECT_EQ(json::parse(response->body), json::parse(R"({"ok":true,"value":{"pong":{"n":2}}})"));
}

// A page names its event stream and each call: the call's connection is free as soon as the
// main thread has taken the call, and the answer waits in the stream until the page fetches it.
TEST_F(BrowserShellTest, PageCallsWaitInTheirStreamAndAreFetchedOnce)
{
    constexpr int waiting = 600;
    const std::string cookie = sign_in();
    for (int i = 0; i < waiting; ++i) {
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        const json body{{"cmd", "hold"}, {"args", json::object()}, {"stream", "page-1"}, {"call", fmt::format("c{}", i)}};
        auto response = client().Post("/invoke", trusted_headers(cookie), body.dump(), "application/json");
        ASSERT_TRUE(response);
        ASSERT_EQ(json::parse(response->body), json::parse(R"({"pending":true})")) << "call " << i;
    }
    const json inline_call{{"cmd", "ping"}, {"args", {{"n", 3}}}, {"stream", "page-1"}, {"call", "inline"}};
    auto answered = client().Post("/invoke", trusted_headers(cookie), inline_call.dump(), "application/json");
    ASSERT_TRUE(answered);
    EXPECT_EQ(json::parse(answered->body), json::parse(R"({"ok":true,"value":{"pong":{"n":3}}})"))
        << "an answer that is there at once comes with the response";

    release_held();
    // The client hands the stream over in the pieces it reads from the socket, and a piece can
    // end inside an event: only an event through its blank line counts as announced.
    std::string received;
    const std::string ready_event = "event: shell://reply\ndata: ";
    auto announced = [&] {
        std::vector<std::string> calls;
        for (std::size_t at = received.find(ready_event); at != std::string::npos; at = received.find(ready_event, at + 1)) {
            const std::size_t end = received.find("\n\n", at);
            if (end == std::string::npos)
                break;
            calls.push_back(received.substr(at + ready_event.size(), end - at - ready_event.size()));
        }
        return calls;
    };
    (void)client().Get("/events?stream=page-1", {{"Cookie", cookie}}, [&](const char* data, std::size_t length) {
        received.append(data, length);
        return announced().size() < static_cast<std::size_t>(waiting);
    });
    std::vector<std::string> each_once;
    for (int i = 0; i < waiting; ++i)
        each_once.push_back("\"c" + std::to_string(i) + "\"");
    EXPECT_EQ(announced(), each_once) << "answers given while no connection was open were lost or announced twice";

    auto fetched = client().Get("/reply?stream=page-1&call=c599", {{"Cookie", cookie}});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(json::parse(fetched->body), json::parse(R"({"ok":true,"value":599})"));
    auto again = client().Get("/reply?stream=page-1&call=c599", {{"Cookie", cookie}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404) << "an answer is fetched once";
    auto elsewhere = client().Get("/reply?stream=page-2&call=c0", {{"Cookie", cookie}});
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404) << "an answer belongs to the stream that asked";
}

TEST_F(BrowserShellTest, ClosingDialogsCancelsTheOpenOnesAndEveryLaterOne)
{
    std::promise<std::optional<std::filesystem::path>> chosen;
    shell_->show_save_dialog({"Export", "a.txt", std::nullopt}, [&chosen](std::optional<std::filesystem::path> path) {
        chosen.set_value(std::move(path));
    });
    shell_->close_dialogs();
    auto answer = chosen.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "the open dialog was never answered";
    EXPECT_EQ(answer.get(), std::nullopt);

    bool cancelled_at_once = false;
    shell_->show_message_dialog({}, [&](DialogButton button) { cancelled_at_once = button == DialogButton::Cancel; });
    EXPECT_TRUE(cancelled_at_once);
}

TEST_F(BrowserShellTest, ShellOperationsOutsideTheOfferAreNotAllowed)
{
    const std::string cookie = sign_in();
    for (const char* body : {R"({"cmd":"shell:exit","args":{}})",
                             R"({"cmd":"shell:open_url","args":{"url":"http://brisklane.app/"}})"}) {
        SCOPED_TRACE(body);
        auto response = client().Post("/invoke", trusted_headers(cookie), body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(json::parse(response->body), json::parse(R"({"ok":false,"error":"not allowed"})"));
    }
    EXPECT_TRUE(commands().empty()) << "a shell operation reached the dispatcher";
}

TEST_F(BrowserShellTest, TestEndpointsExistOnlyBehindTheirFlag)
{
    const std::string cookie = sign_in();
    auto response = client().Post("/__test/dialog-answer", trusted_headers(cookie), R"({"kind":"open","answer":[]})",
        "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

class BrowserShellTestEndpoints : public BrowserShellTest {
protected:
    void SetUp() override { start({true}); }
};

TEST_F(BrowserShellTestEndpoints, ScriptedDialogAnswersTheOpenOperationAndCallsAreLogged)
{
    const std::string cookie = sign_in();
    auto scripted = client().Post("/__test/dialog-answer", trusted_headers(cookie),
        R"({"kind":"open","answer":["/tmp/a","/tmp/b"]})", "application/json");
    ASSERT_TRUE(scripted);
    ASSERT_EQ(scripted->status, 200);

    auto opened = client().Post("/invoke", trusted_headers(cookie),
        R"({"cmd":"shell:open_dialog","args":{"directory":false,"multiple":true,"title":null}})", "application/json");
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::parse(opened->body), json::parse(R"({"ok":true,"value":["/tmp/a","/tmp/b"]})"));

    auto log = client().Get("/__test/invoke-log", {{"Cookie", cookie}});
    ASSERT_TRUE(log);
    EXPECT_EQ(json::parse(log->body), json::parse(R"(["shell:open_dialog"])"));
}

constexpr const char* popup_menu_body = R"({"cmd":"shell:popup_menu","args":{"items":[
    {"id":"open","label":"Open"},{"separator":true},{"id":"queued","label":"Already in Cleanup List","enabled":false}],
    "x":40,"y":30}})";

TEST_F(BrowserShellTest, MenuIsPutToThePageAndItsChoiceIsTheReply)
{
    const std::string cookie = sign_in();
    std::string received;
    std::thread asking;
    std::optional<json> menu_reply;
    auto stream = client().Get(
        "/events", {{"Cookie", cookie}},
        [&](const httplib::Response&) {
            // The stream is registered before its headers go out, so the question cannot be missed.
            asking = std::thread([&] {
                auto response = client().Post("/invoke", trusted_headers(cookie), popup_menu_body, "application/json");
                if (response)
                    menu_reply = json::parse(response->body);
            });
            return true;
        },
        [&](const char* data, std::size_t length) {
            received.append(data, length);
            return received.find("\n\n") == std::string::npos;
        });
    const std::string prefix = "event: shell://dialog\ndata: ";
    ASSERT_TRUE(received.starts_with(prefix)) << received;
    const json question = json::parse(received.substr(prefix.size()));
    EXPECT_EQ(question.value("kind", ""), "menu");
    EXPECT_EQ(question["items"], json::parse(R"([{"id":"open","label":"Open","enabled":true},{"separator":true},
        {"id":"queued","label":"Already in Cleanup List","enabled":false}])"));
    EXPECT_EQ(question["x"], 40);
    EXPECT_EQ(question["y"], 30);

    const json answer{{"cmd", "shell:dialog_reply"}, {"args", {{"id", question["id"]}, {"answer", "open"}}}};
    auto replied = client().Post("/invoke", trusted_headers(cookie), answer.dump(), "application/json");
    asking.join();
    ASSERT_TRUE(replied);
    EXPECT_EQ(json::parse(replied->body), json::parse(R"({"ok":true,"value":null})"));
    ASSERT_TRUE(menu_reply);
    EXPECT_EQ(*menu_reply, json::parse(R"({"ok":true,"value":"open"})"));
}

struct MenuAnswerCase {
    const char* name;
    const char* page_answer;  // JSON
    const char* reply_value;  // JSON
};
void PrintTo(const MenuAnswerCase& c, std::ostream* os) { *os << c.name; }
class MenuAnswer : public BrowserShellTestEndpoints, public testing::WithParamInterface<MenuAnswerCase> {};

// A page can answer anything: only an enabled entry it was offered counts as a choice.
TEST_P(MenuAnswer, CountsOnlyAnOfferedEnabledEntry)
{
    const MenuAnswerCase& c = GetParam();
    const std::string cookie = sign_in();
    const json script{{"kind", "menu"}, {"answer", json::parse(c.page_answer)}};
    auto scripted = client().Post("/__test/dialog-answer", trusted_headers(cookie), script.dump(), "application/json");
    ASSERT_TRUE(scripted);
    ASSERT_EQ(scripted->status, 200);

    auto response = client().Post("/invoke", trusted_headers(cookie), popup_menu_body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(json::parse(response->body), (json{{"ok", true}, {"value", json::parse(c.reply_value)}}));
}

INSTANTIATE_TEST_SUITE_P(PageAnswers, MenuAnswer, testing::Values(
    MenuAnswerCase{"offered_entry", R"("open")", R"("open")"},
    MenuAnswerCase{"disabled_entry", R"("queued")", "null"},
    MenuAnswerCase{"made_up_id", R"("delete_everything")", "null"},
    MenuAnswerCase{"empty_id_of_a_separator", R"("")", "null"},
    MenuAnswerCase{"dismissed", "null", "null"},
    MenuAnswerCase{"not_text", R"(["open"])", "null"}),
    [](const testing::TestParamInfo<MenuAnswerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::shell
