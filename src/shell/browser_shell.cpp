#include "shell/browser_shell.h"

#include "shell/app_config.h"
#include "shell/asset_response.h"
#include "shell/command_body.h"
#include "shell/connection_gate.h"
#include "shell/entry_socket.h"
#include "shell/http_connection.h"
#include "shell/page_operations.h"
#include "shell/page_streams.h"
#include "shell/request_head.h"
#include "shell/request_trust.h"
#include "shell/url_opener.h"

#include "core/blocking_pool.h"
#include "core/json.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace brisklane::shell {

namespace {

using nlohmann::json;

constexpr auto keep_alive_interval = std::chrono::milliseconds(15'000);
constexpr std::string_view used_address = "this address has been used already: start the program again for a new one";
constexpr auto stop_poll_interval = std::chrono::milliseconds(200);
// Far above what a page keeps busy; past it, signed-in requests wait for a free thread. Requests
// that have not signed in can hold no more threads than their users' budgets allow.
constexpr std::size_t max_request_threads = 4096;
constexpr auto idle_request_thread = std::chrono::seconds(5);

bool is_json_content_type(std::string_view type)
{
    const std::string_view media = type.substr(0, std::min(type.find(';'), type.size()));
    std::string lowered;
    for (const char c : media)
        if (c != ' ')
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "application/json";
}

void refuse(httplib::Response& response, int status, std::string_view why)
{
    response.status = status;
    response.set_content(std::string(why), "text/plain; charset=utf-8");
}

// A test endpoint's body through the strict reader, like every command body; null when it
// refuses the text.
json read_test_body(std::string_view text)
{
    auto body = core::parse_json_strict(text);
    return body ? json(*body) : json();
}

// Sends `pieces` back to back with their length known, which keeps the server from compressing
// them: a reply is already as small as it gets over the loopback, and an asset is stored
// compressed. `owner` keeps the text the pieces view alive until the last one is written.
template <std::size_t N>
void send_pieces(httplib::Response& response, std::shared_ptr<const std::string> owner,
    std::array<std::string_view, N> pieces, const char* content_type)
{
    std::size_t length = 0;
    for (const std::string_view piece : pieces)
        length += piece.size();
    response.set_content_provider(length, content_type,
        [owner, pieces](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            for (const std::string_view piece : pieces) {
                if (offset < piece.size())
                    return sink.write(piece.data() + offset, piece.size() - offset);
                offset -= piece.size();
            }
            return false;  // asked past the end, which the length rules out
        });
}

// Sends `length` bytes that `write` puts into the connection as they come, with the length
// known. The whole body goes out in the first call.
void send_written(httplib::Response& response, std::size_t length, const std::string& content_type,
    std::function<bool(const ReplyText::Sink&)> write)
{
    response.set_content_provider(length, content_type,
        [write = std::move(write)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset != 0)
                return false;  // a part of it could not be written, and the writer cannot resume
            return write([&sink](std::string_view piece) { return sink.write(piece.data(), piece.size()); });
        });
}

// Sends the reply object, writing the handler's text into the connection as it comes: a detailed
// tree's reply is hundreds of megabytes, which is never held as one text (and wrapping a held
// text would copy all of it). A reply that kept its binary form (the page asked for it) goes out
// as that form alone, under its media type, which tells the page what it got.
void send_reply(httplib::Response& response, PageReply reply)
{
    const auto text = std::make_shared<const ReplyText>(std::move(reply.json_text));
    if (const auto& binary = text->binary(); reply.ok && binary) {
        send_written(response, binary->size_bytes, binary->media_type,
            [text](const ReplyText::Sink& sink) { return text->write_binary_to(sink); });
        return;
    }
    const std::string_view head = wire_reply_head(reply.ok);
    send_written(response, head.size() + text->size_bytes() + wire_reply_tail.size(), "application/json",
        [text, head](const ReplyText::Sink& sink) { return sink(head) && text->write_to(sink) && sink(wire_reply_tail); });
}

// The page's answer to a menu names an item it was offered; anything else (a made-up id, a
// disabled item, a value of another type) chooses nothing.
std::optional<std::string> offered_choice(const ContextMenu& menu, const json& answer)
{
    if (!answer.is_string())
        return std::nullopt;
    const std::string& id = answer.get_ref<const std::string&>();
    for (const ContextMenuItem& item : menu.items)
        if (!item.separator && item.enabled && item.id == id)
            return id;
    return std::nullopt;
}

json menu_question(const ContextMenu& menu)
{
    json items = json::array();
    for (const ContextMenuItem& item : menu.items) {
        if (item.separator)
            items.push_back({{"separator", true}});
        else
            items.push_back({{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}});
    }
    return {{"items", std::move(items)}, {"x", menu.x}, {"y", menu.y}};
}

// One call from its arrival to its answer. The answer goes out as the HTTP response when it
// is there by the time the main thread has handed the call on (every inline command); after
// that the response says "pending" and the answer waits in the page's stream.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<PageReply> reply;
    bool answered = false;
    bool dispatched = false;
    bool deferred = false;
};

}  // namespace

struct BrowserShell::Impl {
    BrowserShellOptions options;
    PageServer server;
    // Serves each request whose head the gate has passed on a thread of its own, made when it
    // comes: a call waiting for its answer or an open event stream holds a thread, but none from
    // a fixed set, so nothing that waits can keep another request from being served.
    std::unique_ptr<core::BlockingPool> request_threads =
        std::make_unique<core::BlockingPool>(max_request_threads, idle_request_thread);
    std::unique_ptr<ConnectionGate> gate;
    std::unique_ptr<EntryDoor> entry_door;
    std::atomic<int> port{0};
    std::string first_entry_address;
    const std::string session = random_secret();
    std::mutex token_mutex;
    std::optional<std::string> token;  // the one entry token not yet exchanged
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> clipboard_changes{0};

    // The main thread's queue.
    std::mutex queue_mutex;
    std::condition_variable queue_changed;
    std::deque<std::function<void()>> queue;
    std::optional<int> exit_code;
    std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
    ShellHandlers handlers;

    mutable std::mutex state_mutex;
    std::map<std::string, bool, std::less<>> windows;  // label -> visible
    std::uint64_t next_dialog_id = 1;
    std::map<std::uint64_t, std::function<void(const json&)>> pending_dialogs;
    bool dialogs_closed = false;
    std::map<std::string, std::deque<json>, std::less<>> scripted_answers;  // by dialog kind
    std::vector<std::string> invoke_log;

    // Shared with the answers of calls, which may come after the shell is gone.
    const std::shared_ptr<PageStreams> streams = std::make_shared<PageStreams>();
    std::atomic<std::uint64_t> next_anonymous_stream{1};

    std::string origin() const { return loopback_origin(port); }

    // Makes a new entry token, which ends the one before it, and answers its address.
    std::string mint_entry_address()
    {
        const std::lock_guard lock(token_mutex);
        token = random_secret();
        return origin() + "/?token=" + *token;
    }

    // The entry token when `offered` is it; taken, so that it works once, when `take`.
    std::optional<std::string> match_token(std::string_view offered, bool take)
    {
        const std::lock_guard lock(token_mutex);
        if (!token || !same_secret(offered, *token))
            return std::nullopt;
        std::optional<std::string> matched = token;
        if (take)
            token.reset();
        return matched;
    }

    HeadDecision judge_head(std::string_view head) const
    {
        auto facts = read_request_facts(head);
        if (!facts)
            return {facts.error(), false};
        return {request_refusal(*facts, port, session), is_signed_in(*facts, session)};
    }

    // Serves the request on a thread of its own and gives the connection back to the gate for
    // its next head.
    void serve_connection(GateConnection connection)
    {
        (void)request_threads->submit([this, connection = std::move(connection)]() mutable {
            std::optional<GateConnection> open = server.serve(std::move(connection));
            if (open && !stopping)
                gate->take_back(std::move(*open));
        });
    }

    void post(std::function<void()> fn)
    {
        {
            const std::lock_guard lock(queue_mutex);
            queue.push_back(std::move(fn));
        }
        queue_changed.notify_one();
    }

    void push_event(std::string_view name, std::string_view payload_json)
    {
        streams->broadcast(event_message(name, payload_json));
    }

    // Puts a dialog to the page (or takes a scripted answer) and calls `done` with the answer.
    void ask_page(std::string_view kind, json question, std::function<void(const json&)> done)
    {
        std::uint64_t id = 0;
        {
            std::unique_lock lock(state_mutex);
            if (dialogs_closed) {
                lock.unlock();
                done(json());  // null reads as cancelled for every kind
                return;
            }
            if (auto scripted = scripted_answers.find(kind); scripted != scripted_answers.end() && !scripted->second.empty()) {
                json answer = std::move(scripted->second.front());
                scripted->second.pop_front();
                post([done = std::move(done), answer = std::move(answer)] { done(answer); });
                return;
            }
            id = next_dialog_id++;
            pending_dialogs[id] = std::move(done);
        }
        question["id"] = id;
        question["kind"] = std::string(kind);
        push_event("shell://dialog", question.dump());
    }

    void answer_dialog(const json& args, const ReplyFn& reply)
    {
        const auto id = args.find("id");
        std::function<void(const json&)> done;
        if (id != args.end() && id->is_number_unsigned()) {
            const std::lock_guard lock(state_mutex);
            if (auto found = pending_dialogs.find(id->get<std::uint64_t>()); found != pending_dialogs.end()) {
                done = std::move(found->second);
                pending_dialogs.erase(found);
            }
        }
        if (!done) {
            reply(false, json("Unknown dialog").dump());
            return;
        }
        done(args.contains("answer") ? args["answer"] : json());
        reply(true, "null");
    }

    void install_routes(BrowserShell& shell);
    bool refuse_unless_trusted(const httplib::Request& request, httplib::Response& response);
    void serve_entry(const httplib::Request& request, httplib::Response& response);
    void serve_session(const httplib::Request& request, httplib::Response& response);
    void serve_asset(const httplib::Request& request, httplib::Response& response) const;
    void serve_invoke(BrowserShell& shell, const httplib::Request& request, httplib::Response& response);
    void serve_reply(const httplib::Request& request, httplib::Response& response);
    void serve_events(const httplib::Request& request, httplib::Response& response);
    void install_test_routes();
    void answer_operation(BrowserShell& shell, const std::string& command, const std::string& args_json,
        const std::string& window_label, const ReplyFn& reply);
};

// The gate has judged the head already; the library's own reading of it is judged again, so that
// no difference between the two readings can serve what either would refuse.
bool BrowserShell::Impl::refuse_unless_trusted(const httplib::Request& request, httplib::Response& response)
{
    const auto header = [&request](const char* name) {
        return request.has_header(name) ? std::optional<std::string>(request.get_header_value(name)) : std::nullopt;
    };
    const std::string host = request.get_header_value("Host");
    const std::optional<std::string> origin = header("Origin");
    const std::optional<std::string> signed_with = header(std::string(session_header).c_str());
    const std::optional<std::string> length = header("Content-Length");
    const RequestFacts facts{request.method, request.path, host, origin, signed_with,
        (length && *length != "0") || request.has_header("Transfer-Encoding")};
    const auto refusal = request_refusal(facts, port, session);
    if (refusal)
        refuse(response, refusal->status, refusal->why);
    return refusal.has_value();
}

// The entry address takes the page to the main page with the token in the fragment, which the
// browser never sends anywhere: the page's own script exchanges it, and removes it from the
// address and the history. The token is only looked at here; a link preview or a prefetch of the
// address cannot spend it.
void BrowserShell::Impl::serve_entry(const httplib::Request& request, httplib::Response& response)
{
    if (!request.has_param("token")) {
        response.set_redirect("/index.html", 303);
        return;
    }
    const std::optional<std::string> current = match_token(request.get_param_value("token"), false);
    if (!current) {
        refuse(response, 403, used_address);
        return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_redirect("/index.html#token=" + *current, 303);
}

// The one exchange of the token for the session secret, answered to a script of our own origin
// (a POST carries its Origin, which the trust check compared) and good once.
void BrowserShell::Impl::serve_session(const httplib::Request& request, httplib::Response& response)
{
    if (!match_token(request.get_header_value(std::string(token_header).c_str()), true)) {
        refuse(response, 403, used_address);
        return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(json{{"session", session}}.dump(), "application/json");
}

void BrowserShell::Impl::serve_asset(const httplib::Request& request, httplib::Response& response) const
{
    AssetResponse asset = asset_response(request.path, accepts_brotli(request.get_header_value("Accept-Encoding")));
    response.status = asset.status;
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
    if (asset.is_page)
        response.set_header("Content-Security-Policy", content_security_policy());
    if (asset.brotli_body)
        response.set_header("Content-Encoding", "br");
    const auto body = std::make_shared<const std::string>(std::move(asset.body));
    send_pieces(response, body, std::array<std::string_view, 1>{*body}, asset.content_type.c_str());
}

void BrowserShell::Impl::answer_operation(BrowserShell& shell, const std::string& command,
    const std::string& args_json, const std::string& window_label, const ReplyFn& reply)
{
    const std::string_view operation = std::string_view(command).substr(shell_operation_prefix.size());
    if (operation == "dialog_reply") {
        answer_dialog(json(read_operation_args(args_json)), reply);
        return;
    }
    if (answer_common_operation(shell, operation, args_json, window_label, reply))
        return;
    reply(false, json(std::string(not_allowed)).dump());
}

void BrowserShell::Impl::serve_invoke(BrowserShell& shell, const httplib::Request& request, httplib::Response& response)
{
    if (!is_json_content_type(request.get_header_value("Content-Type"))) {
        refuse(response, 415, "commands take a JSON body");
        return;
    }
    auto body = read_command_body(request.body);
    if (!body) {
        refuse(response, 400, body.error());
        return;
    }
    std::string command = std::move(body->command);
    std::string args_json = std::move(body->args_json);
    const std::string label = request.get_header_value("Referer").find("/health.html") != std::string::npos
        ? std::string(popover_window_label) : std::string(main_window_label);
    const std::optional<CallAddress> address = std::move(body->address);
    const bool binary_wanted = body->binary;
    if (options.test_endpoints) {
        const std::lock_guard lock(state_mutex);
        invoke_log.push_back(command);
    }

    auto pending = std::make_shared<PendingCall>();
    ReplyFn reply = [streams = streams, pending, address, binary_wanted](bool ok, ReplyText json_text) {
        if (!binary_wanted)
            json_text.drop_binary();
        std::unique_lock lock(pending->mutex);
        if (std::exchange(pending->answered, true))
            return;
        if (!pending->deferred) {
            pending->reply = PageReply{ok, std::move(json_text)};
            pending->changed.notify_all();
            return;
        }
        lock.unlock();
        streams->hold_reply(address->stream, address->call, PageReply{ok, std::move(json_text)});
    };
    post([this, &shell, pending, command = std::move(command), args_json = std::move(args_json), label, reply] {
        if (is_shell_operation(command)) {
            answer_operation(shell, command, args_json, label, reply);
        } else if (handlers.on_request) {
            handlers.on_request(PageRequest{command, args_json, label, reply});
        } else {
            reply(false, json("Command " + command + " not found").dump());
        }
        const std::lock_guard lock(pending->mutex);
        pending->dispatched = true;
        pending->changed.notify_all();
    });

    // A call without a stream to answer through (a plain HTTP client) holds its connection
    // until the answer; one with a stream waits only until the main thread has handed it on.
    std::unique_lock lock(pending->mutex);
    while (!pending->reply && !(address && pending->dispatched)) {
        if (pending->changed.wait_for(lock, stop_poll_interval) == std::cv_status::timeout && stopping) {
            refuse(response, 503, "shutting down");
            return;
        }
    }
    response.set_header("Cache-Control", "no-store");
    if (pending->reply) {
        send_reply(response, std::move(*pending->reply));
        return;
    }
    pending->deferred = true;
    response.set_content(R"({"pending":true})", "application/json");
}

void BrowserShell::Impl::serve_reply(const httplib::Request& request, httplib::Response& response)
{
    auto reply = streams->take_reply(request.get_param_value("stream"), request.get_param_value("call"));
    if (!reply) {
        refuse(response, 404, "no such reply");
        return;
    }
    response.set_header("Cache-Control", "no-store");
    send_reply(response, std::move(*reply));
}

void BrowserShell::Impl::serve_events(const httplib::Request& request, httplib::Response& response)
{
    // A page names its stream so that answers and a reopened connection find it; a client that
    // names none gets a stream of its own for this connection.
    std::string id = request.get_param_value("stream");
    if (!PageStreams::valid_id(id))
        id = "connection-" + std::to_string(next_anonymous_stream++);
    // Connected before the headers go out: once a client has them, nothing emitted is lost.
    streams->connect(id);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, id](std::size_t, httplib::DataSink& sink) {
            std::deque<std::string> ready = streams->next_messages(id, keep_alive_interval);
            if (streams->closed())
                return false;
            if (ready.empty())
                ready.push_back(":\n\n");  // a comment keeps proxies and the browser from timing out
            for (const std::string& message : ready)
                if (!sink.write(message.data(), message.size()))
                    return false;
            return true;
        },
        [this, id](bool) { streams->disconnect(id); });
}

void BrowserShell::Impl::install_test_routes()
{
    // Scripted answers for the next dialogs of a kind: {"kind": "message", "answer": ...}.
    server.Post("/__test/dialog-answer", [this](const httplib::Request& request, httplib::Response& response) {
        const json body = read_test_body(request.body);
        if (!is_json_content_type(request.get_header_value("Content-Type")) || !body.is_object()
            || !body.contains("kind") || !body["kind"].is_string()) {
            refuse(response, 400, "expected {\"kind\": ..., \"answer\": ...}");
            return;
        }
        const std::lock_guard lock(state_mutex);
        scripted_answers[body["kind"].get<std::string>()].push_back(body.value("answer", json()));
        response.set_content("null", "application/json");
    });
    // A file drop on a window, as the desktop would report it: {"paths": [...]}.
    server.Post("/__test/drop", [this](const httplib::Request& request, httplib::Response& response) {
        const json body = read_test_body(request.body);
        if (!is_json_content_type(request.get_header_value("Content-Type")) || !body.is_object()
            || !body.contains("paths") || !body["paths"].is_array()) {
            refuse(response, 400, "expected {\"paths\": [...]}");
            return;
        }
        push_event("shell://file-drop", json{{"paths", body["paths"]}}.dump());
        response.set_content("null", "application/json");
    });
    server.Get("/__test/invoke-log", [this](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(state_mutex);
        response.set_content(json(invoke_log).dump(), "application/json");
    });
}

void BrowserShell::Impl::install_routes(BrowserShell& shell)
{
    // The library answers a longer body with 413 and reads it away without keeping any of it; the
    // trust checks of the pre-routing handler still come first.
    server.set_payload_max_length(max_page_message_bytes);
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (response.status != 413)
            return httplib::Server::HandlerResponse::Unhandled;
        response.set_content(oversized_body_text(), "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return refuse_unless_trusted(request, response) ? httplib::Server::HandlerResponse::Handled
                                                        : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) { serve_entry(request, response); });
    server.Post(std::string(session_route), [this](const httplib::Request& request, httplib::Response& response) {
        serve_session(request, response);
    });
    server.Post("/invoke", [this, &shell](const httplib::Request& request, httplib::Response& response) {
        serve_invoke(shell, request, response);
    });
    server.Get("/reply", [this](const httplib::Request& request, httplib::Response& response) {
        serve_reply(request, response);
    });
    server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
        serve_events(request, response);
    });
    if (options.test_endpoints)
        install_test_routes();
    server.Get(R"(/.+)", [this](const httplib::Request& request, httplib::Response& response) {
        serve_asset(request, response);
    });
}

std::expected<std::unique_ptr<BrowserShell>, std::string> BrowserShell::start(BrowserShellOptions options)
{
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    std::unique_ptr<BrowserShell> shell(new BrowserShell(std::move(impl)));
    Impl& state = *shell->impl_;
    state.install_routes(*shell);
    if (auto serving = state.server.start(); !serving)
        return std::unexpected(serving.error());
    auto gate = ConnectionGate::open(
        ::geteuid(), GateOptions{},
        [&state](std::string_view head) { return state.judge_head(head); },
        [&state](GateConnection connection) { state.serve_connection(std::move(connection)); });
    if (!gate)
        return std::unexpected(gate.error());
    state.gate = std::move(*gate);
    state.port = state.gate->port();
    state.first_entry_address = state.mint_entry_address();
    if (options.entry_socket) {
        auto door = EntryDoor::open(*options.entry_socket, [&state] { return state.mint_entry_address(); });
        if (door)
            state.entry_door = std::move(*door);
        else
            std::cerr << "Brisklane cannot give a second start a fresh address: " << door.error() << '\n';
    }
    return shell;
}

BrowserShell::BrowserShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserShell::~BrowserShell()
{
    impl_->stopping = true;
    impl_->streams->close();
    impl_->entry_door.reset();
    if (impl_->gate)
        impl_->gate->stop();
    // Every request still served ends: streamed bodies stop, waiting calls see `stopping`, and
    // reads and writes end within the server's timeouts.
    impl_->server.stop_serving();
    impl_->request_threads.reset();
}

std::string BrowserShell::entry_address() const { return impl_->first_entry_address; }

int BrowserShell::port() const { return impl_->port; }

void BrowserShell::set_handlers(ShellHandlers handlers) { impl_->handlers = std::move(handlers); }

int BrowserShell::run()
{
    impl_->main_thread = std::this_thread::get_id();
    if (impl_->handlers.on_ready)
        impl_->handlers.on_ready();
    while (true) {
        std::function<void()> next;
        {
            std::unique_lock lock(impl_->queue_mutex);
            impl_->queue_changed.wait(lock, [&] { return !impl_->queue.empty() || impl_->exit_code; });
            if (impl_->exit_code)
                return *impl_->exit_code;
            next = std::move(impl_->queue.front());
            impl_->queue.pop_front();
        }
        next();
    }
}

void BrowserShell::exit(int code)
{
    // An exit with a code is never held back; the handler only learns of it.
    if (impl_->handlers.on_run_event)
        (void)impl_->handlers.on_run_event(RunEvent{RunEventKind::ExitRequested, code});
    {
        const std::lock_guard lock(impl_->queue_mutex);
        impl_->exit_code = code;
    }
    impl_->queue_changed.notify_all();
}

std::expected<void, std::string> BrowserShell::create_window(const WindowSpec& spec)
{
    const std::lock_guard lock(impl_->state_mutex);
    if (!impl_->windows.emplace(spec.label, spec.visible).second)
        return std::unexpected("A window labelled " + spec.label + " already exists");
    return {};
}

bool BrowserShell::has_window(std::string_view label) const
{
    const std::lock_guard lock(impl_->state_mutex);
    return impl_->windows.contains(label);
}

bool BrowserShell::is_window_visible(std::string_view label) const
{
    const std::lock_guard lock(impl_->state_mutex);
    const auto found = impl_->windows.find(label);
    return found != impl_->windows.end() && found->second;
}

void BrowserShell::show_window(std::string_view label)
{
    const std::lock_guard lock(impl_->state_mutex);
    if (auto found = impl_->windows.find(label); found != impl_->windows.end())
        found->second = true;
}

void BrowserShell::hide_window(std::string_view label)
{
    const std::lock_guard lock(impl_->state_mutex);
    if (auto found = impl_->windows.find(label); found != impl_->windows.end())
        found->second = false;
}

// The browser owns its tab: focus, placement and size are the user's.
void BrowserShell::focus_window(std::string_view) {}
void BrowserShell::unminimize_window(std::string_view) {}
void BrowserShell::set_window_size(std::string_view, int, int) {}
void BrowserShell::set_window_position(std::string_view, int, int) {}
double BrowserShell::scale_factor(std::string_view) const { return 1.0; }
std::optional<Monitor> BrowserShell::current_monitor(std::string_view) const { return std::nullopt; }
void BrowserShell::set_activation_policy(ActivationPolicy) {}

void BrowserShell::close_window(std::string_view label)
{
    const std::lock_guard lock(impl_->state_mutex);
    if (auto found = impl_->windows.find(label); found != impl_->windows.end())
        impl_->windows.erase(found);
}

// A page has no menu bar of its own; the menus' actions stay reachable through the page.
void BrowserShell::set_app_menu(std::vector<Menu>) {}
std::expected<void, std::string> BrowserShell::create_tray(const TraySpec&) { return {}; }
void BrowserShell::set_tray_visible(std::string_view, bool) {}
void BrowserShell::set_tray_title(std::string_view, std::string_view) {}
void BrowserShell::set_menu_item_text(std::string_view, std::string_view) {}

void BrowserShell::show_message_dialog(MessageDialog dialog, std::function<void(DialogButton)> done)
{
    json question{{"title", dialog.title}, {"message", dialog.message}, {"ok_label", dialog.ok_label},
                  {"cancel_label", dialog.cancel_label}};
    impl_->ask_page("message", std::move(question), [done = std::move(done)](const json& answer) {
        if (done)
            done(answer.is_string() && answer.get<std::string>() == "ok" ? DialogButton::Ok : DialogButton::Cancel);
    });
}

void BrowserShell::show_save_dialog(SaveDialog dialog, std::function<void(std::optional<std::filesystem::path>)> done)
{
    json question{{"title", dialog.title}, {"suggested_name", dialog.suggested_name}};
    if (dialog.filter)
        question["filter"] = {{"name", dialog.filter->name}, {"extensions", dialog.filter->extensions}};
    impl_->ask_page("save", std::move(question), [done = std::move(done)](const json& answer) {
        if (!done)
            return;
        if (answer.is_string() && !answer.get<std::string>().empty())
            done(std::filesystem::path(answer.get<std::string>()));
        else
            done(std::nullopt);
    });
}

void BrowserShell::show_open_dialog(OpenDialog dialog, std::function<void(std::vector<std::filesystem::path>)> done)
{
    json question{{"title", dialog.title}, {"directory", dialog.directory}, {"multiple", dialog.multiple}};
    if (!dialog.filters.empty()) {
        question["filters"] = json::array();
        for (const FileFilter& filter : dialog.filters)
            question["filters"].push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    impl_->ask_page("open", std::move(question), [done = std::move(done)](const json& answer) {
        if (!done)
            return;
        std::vector<std::filesystem::path> paths;
        if (answer.is_string())
            paths.emplace_back(answer.get<std::string>());
        if (answer.is_array())
            for (const json& item : answer)
                if (item.is_string())
                    paths.emplace_back(item.get<std::string>());
        done(std::move(paths));
    });
}

void BrowserShell::show_context_menu(std::string_view, ContextMenu menu,
    std::function<void(std::optional<std::string>)> done)
{
    json question = menu_question(menu);
    impl_->ask_page("menu", std::move(question), [menu = std::move(menu), done = std::move(done)](const json& answer) {
        if (done)
            done(offered_choice(menu, answer));
    });
}

void BrowserShell::close_dialogs()
{
    std::map<std::uint64_t, std::function<void(const json&)>> open;
    {
        const std::lock_guard lock(impl_->state_mutex);
        impl_->dialogs_closed = true;
        open.swap(impl_->pending_dialogs);
    }
    for (auto& [id, done] : open)
        done(json());
}

void BrowserShell::emit(std::string_view event, std::string_view payload_json) { impl_->push_event(event, payload_json); }

std::expected<void, std::string> BrowserShell::set_clipboard_text(std::string_view text)
{
    impl_->push_event("shell://clipboard", json(std::string(text)).dump());
    ++impl_->clipboard_changes;
    return {};
}

// The page owns the clipboard here; writing empty text to it is the closest to emptying it.
std::int64_t BrowserShell::clear_clipboard()
{
    impl_->push_event("shell://clipboard", json(std::string()).dump());
    return ++impl_->clipboard_changes;
}

std::expected<void, std::string> BrowserShell::open_url(std::string_view url) { return open_in_browser(url); }

bool BrowserShell::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread.load(); }

void BrowserShell::post_to_main(std::function<void()> fn) { impl_->post(std::move(fn)); }

}  // namespace brisklane::shell
