#include "browser_shell_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "shell/assets.h"
#include "shell/command_body.h"
#include "shell/request_trust.h"

namespace brisklane::shell::test {
namespace {

using nlohmann::json;

TEST_F(BrowserShellTest, TrustedInvokeRunsTheCommandAndAnswersTheReplyObject)
{
    const std::string session = sign_in();
    auto response = client().Post("/invoke", trusted_headers(session), R"({"cmd":"ping","args":{"n":1}})",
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
    const std::string session = sign_in();
    httplib::Headers headers = trusted_headers(session);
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
    const std::string session = sign_in();
    auto direct = client().Post("/invoke", trusted_headers(session),
        json{{"cmd", "streamed"}, {"args", {{"pieces", pieces}}}}.dump(), "application/json");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->body, expected);
    EXPECT_EQ(direct->get_header_value("Content-Length"), std::to_string(expected.size()));

    auto pending = client().Post("/invoke", trusted_headers(session),
        json{{"cmd", "hold"}, {"args", json::object()}, {"stream", "page-1"}, {"call", "c1"}}.dump(), "application/json");
    ASSERT_TRUE(pending);
    ASSERT_TRUE(wait_until_held(1));
    take_held()(true, streamed_reply(pieces.get<std::vector<std::string>>()));
    auto fetched = client().Get("/reply?stream=page-1&call=c1", signed_in(session));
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
    const std::string session = sign_in();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json body{{"cmd", "hold"}, {"args", json::object()}, {"stream", "page-1"}, {"call", c.name}};
        if (c.asks)
            body["binary"] = true;
        auto pending = client().Post("/invoke", trusted_headers(session), body.dump(), "application/json");
        ASSERT_TRUE(pending);
        ASSERT_TRUE(wait_until_held(1));
        take_held()(c.ok, c.ok ? with_binary() : ReplyText(R"("SCAN_CANCELLED")"));
        const std::string target = std::string("/reply?stream=page-1&call=") + c.name;
        auto untrusted = client().Get(target.c_str());
        ASSERT_TRUE(untrusted);
        EXPECT_EQ(untrusted->status, 401) << "the reply route keeps the session check";
        auto fetched = client().Get(target.c_str(), signed_in(session));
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
    const std::string session = sign_in();
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        auto response = client().Post("/invoke", trusted_headers(session), body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 400);
    }
    EXPECT_TRUE(commands().empty());
    auto response = client().Post("/invoke", trusted_headers(session), R"({"cmd":"ping"})", "application/json");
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
    const std::string session = sign_in();
    auto response = client().Post("/invoke", trusted_headers(session), body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 413);
    EXPECT_EQ(response->body, "the body is larger than 64 MiB");
    EXPECT_TRUE(commands().empty());
}

// How a refused request tries to sign in.
enum class Signing { Session, None, WrongSession, OldCookieOnly };

struct RefusedCase {
    const char* name;
    Signing signing;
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
    const std::string session = sign_in();
    httplib::Headers headers;
    if (c.signing == Signing::Session)
        headers.emplace(std::string(session_header), session);
    if (c.signing == Signing::WrongSession)
        headers.emplace(std::string(session_header), std::string(64, '0'));
    // The cookie the browser sends to every port of 127.0.0.1, here with the very secret in it.
    if (c.signing == Signing::OldCookieOnly)
        headers.emplace("Cookie", "brisklane_session_" + std::to_string(shell_->port()) + "=" + session);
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
    RefusedCase{"without_session", Signing::None, std::nullopt, std::nullopt, "application/json", 401},
    RefusedCase{"wrong_session", Signing::WrongSession, std::nullopt, std::nullopt, "application/json", 401},
    // What another server on 127.0.0.1 that the browser visited could replay.
    RefusedCase{"session_only_in_a_cookie", Signing::OldCookieOnly, std::nullopt, std::nullopt, "application/json", 401},
    // A page on a rebound DNS name reaches our port under its own host name.
    RefusedCase{"rebound_host_name", Signing::Session, "evil.example:8080", std::nullopt, "application/json", 421},
    RefusedCase{"localhost_alias", Signing::Session, "localhost", std::nullopt, "application/json", 421},
    RefusedCase{"foreign_origin", Signing::Session, std::nullopt, "http://evil.example", "application/json", 403},
    RefusedCase{"other_port_origin", Signing::Session, std::nullopt, "http://127.0.0.1:1", "application/json", 403},
    RefusedCase{"post_without_origin", Signing::Session, std::nullopt, "", "application/json", 403},
    // What a form on another site can send without a preflight.
    RefusedCase{"cross_site_text_plain", Signing::Session, std::nullopt, std::nullopt, "text/plain", 415},
    RefusedCase{"cross_site_form", Signing::Session, std::nullopt, std::nullopt, "application/x-www-form-urlencoded", 415},
    // The library itself refuses a multipart body that does not parse.
    RefusedCase{"cross_site_multipart", Signing::Session, std::nullopt, std::nullopt, "multipart/form-data; boundary=x", 400}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Every route but the pages and the token exchange needs the session header; the old cookie, an
// escaped spelling of a route and a body on an open route change nothing.
TEST_F(BrowserShellTest, ClosedRoutesNeedTheSessionHeader)
{
    const std::string session = sign_in();
    const std::string cookie = "brisklane_session_" + std::to_string(shell_->port()) + "=" + session;
    const std::pair<const char*, const char*> targets[] = {
        {"GET", "/events"}, {"GET", "/events?stream=page-1"}, {"GET", "/reply?stream=page-1&call=c1"},
        {"GET", "/__test/invoke-log"}, {"GET", "/%69nvoke"}, {"POST", "/%69nvoke"}, {"DELETE", "/index.html"},
    };
    for (const auto& [method, target] : targets) {
        SCOPED_TRACE(std::string(method) + " " + target);
        httplib::Request request;
        request.method = method;
        request.path = target;
        request.headers = {{"Cookie", cookie}, {"Origin", origin()}};
        auto refused = client().send(request);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
    }
    auto with_body = client().Post(std::string(session_route), {{"Origin", origin()}}, std::string(1000, 'x'), "text/plain");
    ASSERT_TRUE(with_body);
    EXPECT_EQ(with_body->status, 400) << "an open route read a body from a client not signed in";
    EXPECT_TRUE(commands().empty());
}

// A session secret belongs to the instance that gave it out; each instance's page keeps its own
// in the session storage of its own origin.
TEST_F(BrowserShellTest, OneInstancesSecretDoesNotSignInAnother)
{
    auto other = BrowserShell::start({});
    ASSERT_TRUE(other) << other.error();
    const std::string entry = (*other)->entry_address();
    auto theirs = httplib::Client("127.0.0.1", (*other)->port())
                      .Post(std::string(session_route),
                          {{"Origin", loopback_origin((*other)->port())}, {std::string(token_header), entry.substr(entry.find("token=") + 6)}},
                          "", "application/json");
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->status, 200);
    const std::string their_session = json::parse(theirs->body).at("session").get<std::string>();

    const std::string mine = sign_in();
    ASSERT_NE(mine, their_session);
    auto refused = client().Post("/invoke", trusted_headers(their_session), R"({"cmd":"ping"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto served = client().Post("/invoke", trusted_headers(mine), R"({"cmd":"ping"})", "application/json");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

// The entry address only carries the token to the page, in the fragment, which no request
// carries further; the page's script exchanges it once for the secret, and nothing sets a cookie.
TEST_F(BrowserShellTest, TokenIsExchangedOnceForTheSessionSecret)
{
    auto wrong = client().Get("/?token=00");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403) << "a wrong token was let through";

    const std::string entry = shell_->entry_address();
    const std::string token = entry.substr(entry.find("token=") + 6);
    for (int visit = 0; visit < 2; ++visit) {
        auto opened = client().Get(entry_target().c_str());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->status, 303);
        EXPECT_EQ(opened->get_header_value("Location"), "/index.html#token=" + token) << "visit " << visit;
        EXPECT_FALSE(opened->has_header("Set-Cookie"));
    }

    const auto exchange = [&](httplib::Headers headers) { return client().Post(std::string(session_route), headers, "", "application/json"); };
    auto without_origin = exchange({{std::string(token_header), token}});
    ASSERT_TRUE(without_origin);
    EXPECT_EQ(without_origin->status, 403);
    auto wrong_token = exchange({{"Origin", origin()}, {std::string(token_header), std::string(64, '0')}});
    ASSERT_TRUE(wrong_token);
    EXPECT_EQ(wrong_token->status, 403);

    auto first = exchange({{"Origin", origin()}, {std::string(token_header), token}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_FALSE(first->has_header("Set-Cookie"));
    const std::string session = json::parse(first->body).at("session").get<std::string>();
    EXPECT_EQ(session.size(), 64u);
    auto second = exchange({{"Origin", origin()}, {std::string(token_header), token}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 403) << "the token gave a second session";
    auto used = client().Get(entry_target().c_str());
    ASSERT_TRUE(used);
    EXPECT_EQ(used->status, 403);
}

TEST_F(BrowserShellTest, PagesCarryThePolicyAndNothingOutsideTheTableIsServed)
{
    const std::string session = sign_in();
    auto page = client().Get("/index.html", signed_in(session));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);

    auto climbing = client().Get("/assets/../../etc/passwd", signed_in(session));
    ASSERT_TRUE(climbing);
    EXPECT_EQ(climbing->status, 404);
    // The pages are the executable's own bytes, and a page not signed in can do nothing.
    auto not_signed_in = client().Get("/index.html");
    ASSERT_TRUE(not_signed_in);
    EXPECT_EQ(not_signed_in->status, 200);
}

// Assets are stored compressed; a client that takes "br" gets those bytes untouched rather
// than the server compressing the file again on every request.
TEST_F(BrowserShellTest, AssetsGoOutAsStoredToClientsThatTakeBrotliAndPlainToOthers)
{
    const std::string session = sign_in();
    const Asset* stored = find_asset("/index.html");
    ASSERT_NE(stored, nullptr);
    auto raw = client();
    raw.set_decompress(false);

    auto compressed = raw.Get("/index.html", {{std::string(session_header), session}, {"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->status, 200);
    EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(compressed->body, std::string(stored->brotli.begin(), stored->brotli.end()));

    auto plain = raw.Get("/index.html", {{std::string(session_header), session}, {"Accept-Encoding", "gzip, br;q=0"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(plain->body, decompress(*stored).value_or("?"));
}

TEST_F(BrowserShellTest, EventsArriveAsServerSentEvents)
{
    const std::string session = sign_in();
    std::string received;
    auto response = client().Get(
        "/events", signed_in(session),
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
    const std::string session = sign_in();
    std::vector<platform::UniqueFd> connections;
    for (std::size_t i = 0; i < waiting; ++i) {
        connections.push_back(send_invoke(shell_->port(), std::string(session_header) + ": " + session + "\r\n", R"({"cmd":"hold","args":{}})"));
        ASSERT_TRUE(connections.back()) << "connection " << i;
    }
    ASSERT_TRUE(wait_until_held(waiting)) << "waiting calls kept others from reaching the commands";

    auto response = client().Post("/invoke", trusted_headers(session), R"({"cmd":"ping","args":{"n":2}})", "application/json");
    ASSERT_TRUE(response) << "the inline command got no answer";
    EXPECT_EQ(json::parse(response->body), json::parse(R"({"ok":true,"value":{"pong":{"n":2}}})"));
}

// A page names its event stream and each call: the call's connection is free as soon as the
// main thread has taken the call, and the answer waits in the stream until the page fetches it.
TEST_F(BrowserShellTest, PageCallsWaitInTheirStreamAndAreFetchedOnce)
{
    constexpr int waiting = 600;
    const std::string session = sign_in();
    for (int i = 0; i < waiting; ++i) {
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        const json body{{"cmd", "hold"}, {"args", json::object()}, {"stream", "page-1"}, {"call", fmt::format("c{}", i)}};
        auto response = client().Post("/invoke", trusted_headers(session), body.dump(), "application/json");
        ASSERT_TRUE(response);
        ASSERT_EQ(json::parse(response->body), json::parse(R"({"pending":true})")) << "call " << i;
    }
    const json inline_call{{"cmd", "ping"}, {"args", {{"n", 3}}}, {"stream", "page-1"}, {"call", "inline"}};
    auto answered = client().Post("/invoke", trusted_headers(session), inline_call.dump(), "application/json");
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
    (void)client().Get("/events?stream=page-1", signed_in(session), [&](const char* data, std::size_t length) {
        received.append(data, length);
        return announced().size() < static_cast<std::size_t>(waiting);
    });
    std::vector<std::string> each_once;
    for (int i = 0; i < waiting; ++i)
        each_once.push_back("\"c" + std::to_string(i) + "\"");
    EXPECT_EQ(announced(), each_once) << "answers given while no connection was open were lost or announced twice";

    auto fetched = client().Get("/reply?stream=page-1&call=c599", signed_in(session));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(json::parse(fetched->body), json::parse(R"({"ok":true,"value":599})"));
    auto again = client().Get("/reply?stream=page-1&call=c599", signed_in(session));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404) << "an answer is fetched once";
    auto elsewhere = client().Get("/reply?stream=page-2&call=c0", signed_in(session));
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
    const std::string session = sign_in();
    for (const char* body : {R"({"cmd":"shell:exit","args":{}})",
                             R"({"cmd":"shell:open_url","args":{"url":"http://brisklane.app/"}})"}) {
        SCOPED_TRACE(body);
        auto response = client().Post("/invoke", trusted_headers(session), body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(json::parse(response->body), json::parse(R"({"ok":false,"error":"not allowed"})"));
    }
    EXPECT_TRUE(commands().empty()) << "a shell operation reached the dispatcher";
}

TEST_F(BrowserShellTest, TestEndpointsExistOnlyBehindTheirFlag)
{
    const std::string session = sign_in();
    auto response = client().Post("/__test/dialog-answer", trusted_headers(session), R"({"kind":"open","answer":[]})",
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
    const std::string session = sign_in();
    auto scripted = client().Post("/__test/dialog-answer", trusted_headers(session),
        R"({"kind":"open","answer":["/tmp/a","/tmp/b"]})", "application/json");
    ASSERT_TRUE(scripted);
    ASSERT_EQ(scripted->status, 200);

    auto opened = client().Post("/invoke", trusted_headers(session),
        R"({"cmd":"shell:open_dialog","args":{"directory":false,"multiple":true,"title":null}})", "application/json");
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::parse(opened->body), json::parse(R"({"ok":true,"value":["/tmp/a","/tmp/b"]})"));

    auto log = client().Get("/__test/invoke-log", signed_in(session));
    ASSERT_TRUE(log);
    EXPECT_EQ(json::parse(log->body), json::parse(R"(["shell:open_dialog"])"));
}

constexpr const char* popup_menu_body = R"({"cmd":"shell:popup_menu","args":{"items":[
    {"id":"open","label":"Open"},{"separator":true},{"id":"queued","label":"Already in Cleanup List","enabled":false}],
    "x":40,"y":30}})";

TEST_F(BrowserShellTest, MenuIsPutToThePageAndItsChoiceIsTheReply)
{
    const std::string session = sign_in();
    std::string received;
    std::thread asking;
    std::optional<json> menu_reply;
    auto stream = client().Get(
        "/events", signed_in(session),
        [&](const httplib::Response&) {
            // The stream is registered before its headers go out, so the question cannot be missed.
            asking = std::thread([&] {
                auto response = client().Post("/invoke", trusted_headers(session), popup_menu_body, "application/json");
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
    auto replied = client().Post("/invoke", trusted_headers(session), answer.dump(), "application/json");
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
    const std::string session = sign_in();
    const json script{{"kind", "menu"}, {"answer", json::parse(c.page_answer)}};
    auto scripted = client().Post("/__test/dialog-answer", trusted_headers(session), script.dump(), "application/json");
    ASSERT_TRUE(scripted);
    ASSERT_EQ(scripted->status, 200);

    auto response = client().Post("/invoke", trusted_headers(session), popup_menu_body, "application/json");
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
}  // namespace brisklane::shell::test
