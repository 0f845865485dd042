#pragma once  // src/shell/command_body.h: what a page's command request asks, read from its JSON body

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::shell {

// The page's names for its stream and this call, when it gave valid ones.
struct CallAddress {
    std::string stream;
    std::string call;
};

// A command call as its body {"cmd": name, "args": {...}, "stream": id, "call": id} states it.
struct CommandBody {
    std::string command;
    std::string args_json;               // the compact text of "args"; "{}" when absent
    std::optional<CallAddress> address;  // only when both ids are valid stream ids
};

// Reads the body with the strict reader, whose nesting bound keeps a body nested without end
// from overflowing the stack when its arguments are written out again for the command. The
// error is the refusal's text: the reader's message, or the expected shape when "cmd" is not a
// string member of an object. Never throws.
[[nodiscard]] std::expected<CommandBody, std::string> read_command_body(std::string_view body);

}  // namespace brisklane::shell
