#include "shell/page_operations.h"

#include "shell/opener_scope.h"

#include <nlohmann/json.hpp>

namespace brisklane::shell {

namespace {

using nlohmann::json;

json parse_object(std::string_view text)
{
    json value = json::parse(text, nullptr, false);
    return value.is_object() ? value : json::object();
}

std::string json_string(std::string_view text) { return json(std::string(text)).dump(); }

bool flag(const json& args, const char* key)
{
    const auto found = args.find(key);
    return found != args.end() && found->is_boolean() && found->get<bool>();
}

void answer_open_dialog(Shell& shell, const json& args, const ReplyFn& reply)
{
    OpenDialog dialog;
    dialog.directory = flag(args, "directory");
    dialog.multiple = flag(args, "multiple");
    if (const auto title = args.find("title"); title != args.end() && title->is_string())
        dialog.title = title->get<std::string>();
    const bool multiple = dialog.multiple;
    shell.show_open_dialog(std::move(dialog), [reply, multiple](std::vector<std::filesystem::path> paths) {
        if (paths.empty()) {
            reply(true, "null");
            return;
        }
        if (!multiple) {
            reply(true, json(paths.front().string()).dump());
            return;
        }
        json list = json::array();
        for (const auto& path : paths)
            list.push_back(path.string());
        reply(true, list.dump());
    });
}

void answer_open_url(Shell& shell, const json& args, const ReplyFn& reply)
{
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string() || !opener_allows(url->get<std::string>())) {
        reply(false, json_string(not_allowed));
        return;
    }
    auto opened = shell.open_url(url->get<std::string>());
    if (!opened) {
        reply(false, json_string(opened.error()));
        return;
    }
    reply(true, "null");
}

}  // namespace

bool is_shell_operation(std::string_view command) { return command.starts_with(shell_operation_prefix); }

std::string wire_reply(bool ok, std::string_view json_text)
{
    std::string out = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    out += json_text.empty() ? "null" : json_text;
    out += '}';
    return out;
}

std::string wire_error(std::string_view message) { return wire_reply(false, json_string(message)); }

bool answer_common_operation(Shell& shell, std::string_view operation, std::string_view args_json, const ReplyFn& reply)
{
    if (operation == "open_dialog") {
        answer_open_dialog(shell, parse_object(args_json), reply);
        return true;
    }
    if (operation == "open_url") {
        answer_open_url(shell, parse_object(args_json), reply);
        return true;
    }
    return false;
}

}  // namespace brisklane::shell
