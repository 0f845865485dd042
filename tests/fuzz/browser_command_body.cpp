// The body of every command a page sends to the loopback server: JSON the page wrote, read
// before the command table sees its arguments.
#include "core/json.h"
#include "fuzz_support.h"
#include "shell/command_body.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto body = shell::read_command_body(fuzz::as_text(data, size));
    if (!body) {
        fuzz::require(!body.error().empty(), "a refusal says why");
        return 0;
    }
    // What goes on to the command reads again as the arguments it stood for.
    const auto args = core::parse_json_strict(body->args_json);
    fuzz::require(args.has_value(), "the arguments handed on read again");
    fuzz::require(core::dump_compact(*args) == body->args_json, "the arguments handed on are compact");
    fuzz::require(!body->address || (!body->address->stream.empty() && !body->address->call.empty()),
                  "an answer address names its stream and call");
    return 0;
}
