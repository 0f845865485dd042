#pragma once  // src/app/command_registry.h: the bodies behind the rows of the command table

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "app/arguments.h"
#include "shell/shell.h"
namespace brisklane::core {
class BlockingPool;
}

namespace brisklane::app {

struct AppState;

// JSON text a body has written itself: one complete JSON value, compact. The dispatcher and the
// shell hand these bytes to the page as they are, so a large result (a tree of a million nodes)
// is neither read back into a document nor written a second time. The body vouches for the text.
struct JsonText {
    std::string text;
};

// JSON text a body writes only as the shell sends it, piece by piece into the connection, so a
// reply of hundreds of megabytes is never held as one text. `size_bytes` is the text's exact
// length, which the body has measured before the first byte goes out.
struct JsonStream {
    std::size_t size_bytes = 0;
    shell::ReplyText::Writer write;
    // The same value in a form our own page reads faster, which the shell sends instead when
    // the page asked for it; every other caller gets the text.
    std::optional<shell::ReplyText::BinaryForm> binary;
};

// A body's result: a value the dispatcher writes as compact JSON, text written already, or text
// written as it is sent.
using ReplyValue = std::variant<Json, JsonText, JsonStream>;

// A body's answer: the result (JSON null when there is none) or the English error text the
// page receives unchanged.
using Reply = std::expected<ReplyValue, std::string>;

// The reply of work that answers nothing: null, or its failure text.
[[nodiscard]] inline Reply null_or_error(const std::expected<void, std::string>& done)
{
    if (!done)
        return std::unexpected(done.error());
    return Json();
}

// The reply of work that answers a value with a JSON form, or its failure text.
template <typename T>
[[nodiscard]] Reply value_or_error(const std::expected<T, std::string>& done)
{
    if (!done)
        return std::unexpected(done.error());
    return Json(*done);
}

// The reply of work that writes its result as JSON text, or its failure text.
[[nodiscard]] inline Reply json_text_or_error(std::expected<std::string, std::string> done)
{
    if (!done)
        return std::unexpected(std::move(done.error()));
    return JsonText{std::move(*done)};
}

// What a body may reach besides its arguments. `shell` is null where there is no shell.
struct CommandContext {
    AppState& state;
    shell::Shell* shell = nullptr;
    std::string_view window_label;
    // The runtime's blocking pool, for work a body starts and does not wait for; null where
    // there is none (the body then does that work itself before answering).
    core::BlockingPool* pool = nullptr;
};

using CommandBody = std::function<Reply(const Args&, const CommandContext&)>;

// Bodies by command name. Every name must be a row of the command table, registered once;
// anything else is a programming error and throws std::logic_error at start-up.
class CommandRegistry {
public:
    void add(std::string_view name, CommandBody body);
    [[nodiscard]] const CommandBody* find(std::string_view name) const;
    [[nodiscard]] std::size_t size() const { return bodies_.size(); }

private:
    std::map<std::string, CommandBody, std::less<>> bodies_;
};

// The registry with every body built so far, one registration per area.
[[nodiscard]] CommandRegistry make_command_registry();

}  // namespace brisklane::app
