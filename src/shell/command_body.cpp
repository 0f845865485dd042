/*
 * Turns the text of a page's command request into a CommandBody in one pass: size check, strict
 * parse, shape check, then the optional members. Only the first three can refuse the request.
 */
#include "shell/command_body.h"

#include "core/json.h"
#include "shell/page_streams.h"

namespace brisklane::shell {
namespace {

// A missing, non-string or invalid id yields no address rather than an error, so the command is
// still accepted; one good id alone is not kept.
std::optional<CallAddress> call_address(const core::Json& body)
{
    const auto stream = body.find("stream");
    const auto call = body.find("call");
    if (stream == body.end() || call == body.end() || !stream->is_string() || !call->is_string())
        return std::nullopt;
    CallAddress address{stream->get<std::string>(), call->get<std::string>()};
    if (!PageStreams::valid_id(address.stream) || !PageStreams::valid_id(address.call))
        return std::nullopt;
    return address;
}

}  // namespace

std::string oversized_body_text()
{
    // The shift turns bytes back into MiB: 67,108,864 >> 20 gives 64.
    return "the body is larger than " + std::to_string(max_page_message_bytes >> 20) + " MiB";
}

std::expected<CommandBody, std::string> read_command_body(std::string_view text)
{
    // Exactly the maximum still passes.
    if (text.size() > max_page_message_bytes)
        return std::unexpected(oversized_body_text());
    auto body = core::parse_json_strict(text);
    if (!body)
        return std::unexpected("the body is not JSON: " + body.error());
    const auto command = body->find("cmd");
    if (!body->is_object() || command == body->end() || !command->is_string())
        return std::unexpected(R"(expected {"cmd": name, "args": {...}})");
    const auto args = body->find("args");
    const auto binary = body->find("binary");
    // "args" may have any JSON type here; only an absent one becomes "{}".
    return CommandBody{
        command->get<std::string>(),
        args == body->end() ? std::string("{}") : core::dump_compact(*args),
        call_address(*body),
        binary != body->end() && *binary == true,
    };
}

}  // namespace brisklane::shell
