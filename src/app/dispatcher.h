#pragma once  // src/app/dispatcher.h: from a page's request to its command and back

#include <functional>
#include <string>
#include <string_view>

#include "app/arguments.h"
#include "app/command_registry.h"

namespace brisklane::core {
class BlockingPool;
}

namespace brisklane::app {

// Answers one request exactly once: the first resolve or reject is delivered, any later one
// is dropped. Move-only, so only one owner can answer. Usable from any thread.
class ReplyChannel {
public:
    // ok = true: `json_text` is the result; ok = false: it is the rejection, a JSON value
    // (always a JSON string here).
    using Callback = shell::ReplyFn;

    explicit ReplyChannel(Callback callback) : callback_(std::move(callback)) {}
    ReplyChannel(ReplyChannel&&) noexcept = default;
    ReplyChannel& operator=(ReplyChannel&&) noexcept = default;
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

    void resolve(shell::ReplyText json_text);
    void reject(const Json& value);
    bool answered() const noexcept { return !callback_; }

private:
    Callback callback_;
};

// One request as the shell hands it over.
struct Invocation {
    std::string command;
    Payload payload;
    ReplyChannel reply;
    std::string window_label;  // "main" or "health-popover"
};

// The request from a page's (command, JSON text of the arguments, window, reply). The text is
// read with the strict reader: text it refuses (not JSON, a key given twice, nesting past its
// bound) arrives as a raw body, for which every argument is refused; empty text is null.
[[nodiscard]] Invocation make_invocation(std::string command, std::string_view args_json,
    std::string window_label, ReplyChannel::Callback reply);

// Routes requests to their commands. Holds no state of its own beyond what it was given, all
// of which must outlive it; `shell` may be null in tools and tests that have none.
class Dispatcher {
public:
    Dispatcher(AppState& state, shell::Shell* shell, core::BlockingPool& pool, CommandRegistry registry);

    // True when the name is a command with a body: the request is then answered through its
    // reply channel, before the call returns (inline) or later, from the blocking pool (task).
    // False otherwise: nothing answers, and the shell rejects with "Command <name> not found".
    // A row of the table whose body is not built yet counts as unknown, so the page sees the
    // same reply as for a name it misspelt.
    bool dispatch_command(Invocation invocation) const;

private:
    AppState& state_;
    shell::Shell* shell_;
    core::BlockingPool& pool_;
    CommandRegistry registry_;
};

}  // namespace brisklane::app
