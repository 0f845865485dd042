#pragma once  // src/shell/command_body.h: what a page's command request asks, read from its JSON body

#include <cstddef>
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

// A command call as its body {"cmd": name, "args": {...}, "stream": id, "call": id,
// "binary": true} states it.
struct CommandBody {
    std::string command;
    std::string args_json;               // the compact text of "args"; "{}" when absent
    std::optional<CallAddress> address;  // only when both ids are valid stream ids
    bool binary = false;  // the page takes a reply's binary form where it has one ("binary" is true)
};

// The largest command message a page may send, in either backend. The largest real one is a
// list of paths to act on: 100,000 paths of about 200 bytes come to some 25 MB of JSON text
// (docs/ui-wire.md). The bound sits well above that and far below what reading a body of any
// size would let a page make the application hold.
inline constexpr std::size_t max_page_message_bytes = std::size_t{64} << 20;

// Reads the body with the strict reader, whose nesting bound keeps a body nested without end
// from overflowing the stack when its arguments are written out again for the command, and which
// refuses a key given twice. A body longer than max_page_message_bytes is refused unread. The
// error is the refusal's text: the size, the reader's message, or the expected shape when "cmd"
// is not a string member of an object. Never throws.
[[nodiscard]] std::expected<CommandBody, std::string> read_command_body(std::string_view body);

// The text of a refused body that is larger than max_page_message_bytes.
[[nodiscard]] std::string oversized_body_text();

}  // namespace brisklane::shell
