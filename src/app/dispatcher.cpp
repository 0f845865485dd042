#include "app/dispatcher.h"

#include <exception>
#include <stdexcept>

#include "app/command_table.h"
#include "app/crash_handler.h"
#include "core/blocking_pool.h"
#include "core/json.h"

namespace brisklane::app {
namespace {

// Error texts may quote paths that are not valid UTF-8; the page still gets a valid string.
std::string compact(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The result as the page receives it. Text a body wrote itself is moved on, never re-read, and
// text it writes as it is sent goes on as its writer: a detailed tree's reply is hundreds of
// megabytes, and a document of it several times more.
shell::ReplyText reply_text(ReplyValue& value)
{
    if (auto* written = std::get_if<JsonText>(&value))
        return std::move(written->text);
    if (auto* streamed = std::get_if<JsonStream>(&value))
        return shell::ReplyText(streamed->size_bytes, std::move(streamed->write), std::move(streamed->binary));
    return compact(std::get<Json>(value));
}

void answer(const CommandSpec& spec, const CommandBody& body, Invocation& invocation, const CommandContext& context)
{
    Args args;
    for (const auto& arg : spec.args) {
        auto value = read_argument(invocation.payload, spec.name, arg.key, *arg.type, arg.required);
        if (!value) {
            invocation.reply.reject(Json(value.error()));
            return;
        }
        args.add(arg.key, std::move(*value));
    }
    Reply reply = body(args, context);
    if (reply)
        invocation.reply.resolve(reply_text(*reply));
    else
        invocation.reply.reject(Json(reply.error()));
}

// The boundary of every request: whatever a body throws becomes one rejection, and is
// recorded like any other crash so the user can report it.
void answer_guarded(const CommandSpec& spec, const CommandBody& body, Invocation& invocation, const CommandContext& context)
{
    std::string failure;
    try {
        answer(spec, body, invocation, context);
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    record_failure(std::string(spec.name) + ": " + failure);
    invocation.reply.reject(Json("Task join error: " + failure));
}

}  // namespace

void ReplyChannel::resolve(shell::ReplyText json_text)
{
    if (auto callback = std::exchange(callback_, nullptr))
        callback(true, std::move(json_text));
}

void ReplyChannel::reject(const Json& value)
{
    if (auto callback = std::exchange(callback_, nullptr))
        callback(false, compact(value));
}

Invocation make_invocation(std::string command, std::string_view args_json, std::string window_label,
    ReplyChannel::Callback reply)
{
    Payload payload = Json();
    if (!args_json.empty()) {
        auto parsed = core::parse_json_strict(args_json);
        if (parsed)
            payload = std::move(*parsed);
        else
            payload = RawBody{std::vector<std::uint8_t>(args_json.begin(), args_json.end())};
    }
    return Invocation{std::move(command), std::move(payload), ReplyChannel(std::move(reply)), std::move(window_label)};
}

Dispatcher::Dispatcher(AppState& state, shell::Shell* shell, core::BlockingPool& pool, CommandRegistry registry)
    : state_(state), shell_(shell), pool_(pool), registry_(std::move(registry))
{
}

bool Dispatcher::dispatch_command(Invocation invocation) const
{
    const CommandSpec* spec = find_command(invocation.command);
    if (spec == nullptr)
        return false;
    const CommandBody* body = registry_.find(spec->name);
    if (body == nullptr)
        return false;

    if (spec->kind == CommandKind::Inline) {
        answer_guarded(*spec, *body, invocation, CommandContext{state_, shell_, invocation.window_label, &pool_});
        return true;
    }

    // The job keeps copies of what it needs, not the dispatcher, so it may outlive it; the
    // state and the shell live until the process ends.
    auto request = std::make_shared<Invocation>(std::move(invocation));
    const bool queued = pool_.submit([&state = state_, shell = shell_, pool = &pool_, spec, body = *body, request] {
        answer_guarded(*spec, body, *request, CommandContext{state, shell, request->window_label, pool});
    });
    if (!queued)  // the pool is shutting down; the page must not wait for an answer forever
        request->reply.reject(Json("Task join error: the task runtime is shutting down"));
    return true;
}

}  // namespace brisklane::app
