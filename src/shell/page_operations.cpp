/*
 * Answers the calls a page makes on the shell itself. answer_common_operation picks a handler by
 * the operation's name and gives it the arguments as a JSON object; the handler checks them, acts
 * through Shell and answers through `reply` with a success flag and JSON text. The dialog and the
 * menu answer from a callback handed to the shell, so those callbacks hold their own copy of
 * `reply`. No state is kept here between calls.
 */
#include "shell/page_operations.h"

#include "core/wire_path.h"
#include "shell/app_config.h"
#include "shell/file_filters.h"
#include "shell/opener_scope.h"

namespace brisklane::shell {

namespace {

using json = core::Json;

std::string json_string(std::string_view text) { return json(std::string(text)).dump(); }

// Only a JSON true counts: a missing key, null, 1 or "true" all read as false.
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
    dialog.filters = read_file_filters(args);
    // Copied out first because the dialog is moved into the call below, while the callback still
    // needs to know which form of answer was asked for.
    const bool multiple = dialog.multiple;
    // A chosen file or folder may have any bytes for a name: the page gets each path in the wire
    // form and sends that very text back to the commands that act on it.
    shell.show_open_dialog(std::move(dialog), [reply, multiple](std::vector<std::filesystem::path> paths) {
        if (paths.empty()) {
            reply(true, "null");
            return;
        }
        // The form follows the request and not the number of paths: one file chosen with
        // `multiple` set still arrives as a list of one.
        if (!multiple) {
            reply(true, json(core::wire_path(paths.front())).dump());
            return;
        }
        json list = json::array();
        for (const auto& path : paths)
            list.push_back(core::wire_path(path));
        reply(true, list.dump());
    });
}

void answer_open_url(Shell& shell, const json& args, const ReplyFn& reply)
{
    const auto url = args.find("url");
    // The type is tested before the text is read, and the text given to open_url below is the same
    // one the scope has just allowed.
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

// One entry as the page sends it, or nullopt when it has another shape.
std::optional<ContextMenuItem> read_menu_item(const json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    // The key alone decides the kind of entry: {separator: false} is refused even when a valid id
    // and label stand beside it.
    if (const auto separator = entry.find("separator"); separator != entry.end())
        return *separator == true ? std::optional(ContextMenuItem{{}, {}, false, true}) : std::nullopt;
    const auto id = entry.find("id");
    const auto label = entry.find("label");
    const auto enabled = entry.find("enabled");
    if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()
        || label == entry.end() || !label->is_string())
        return std::nullopt;
    const bool has_enabled = enabled != entry.end() && !enabled->is_null();  // null reads as missing
    if (has_enabled && !enabled->is_boolean())
        return std::nullopt;
    // A missing or null `enabled` means enabled. The || stops there, so the iterator is read only
    // when it points at a boolean.
    return ContextMenuItem{id->get<std::string>(), label->get<std::string>(), !has_enabled || enabled->get<bool>(), false};
}

std::optional<ContextMenu> read_context_menu(const json& args)
{
    const auto items = args.find("items");
    const auto x = args.find("x");
    const auto y = args.find("y");
    // The size is bounded before any entry is read, and x and y may be whole numbers or fractions.
    if (items == args.end() || !items->is_array() || items->empty() || items->size() > max_context_menu_items
        || x == args.end() || !x->is_number() || y == args.end() || !y->is_number())
        return std::nullopt;
    ContextMenu menu;
    menu.x = x->get<double>();
    menu.y = y->get<double>();
    // One bad entry refuses the whole menu; it is not left out, so the page never gets a menu
    // other than the one it described.
    for (const json& entry : *items) {
        auto item = read_menu_item(entry);
        if (!item)
            return std::nullopt;
        menu.items.push_back(std::move(*item));
    }
    return menu;
}

void answer_popup_menu(Shell& shell, std::string_view window_label, const json& args, const ReplyFn& reply)
{
    auto menu = read_context_menu(args);
    if (!menu) {
        reply(false, json_string(not_allowed));
        return;
    }
    // No choice gives the bare null, while an item whose id is the text null gives it in quotes,
    // so the page can tell the two apart.
    shell.show_context_menu(window_label, std::move(*menu), [reply](std::optional<std::string> chosen) {
        reply(true, chosen ? json(*chosen).dump() : "null");
    });
}

}  // namespace

// The result is an object in every case, so the handlers can look up keys without checking its
// type first.
json read_operation_args(std::string_view args_json)
{
    auto value = core::parse_json_strict(args_json);
    return value && value->is_object() ? std::move(*value) : json::object();
}

// Tests only the prefix. An operation unknown to answer_common_operation counts as well, and that
// method then gives false for it.
bool is_shell_operation(std::string_view command) { return command.starts_with(shell_operation_prefix); }

std::string_view wire_reply_head(bool ok) { return ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)"; }

// The handlers for open_dialog, open_url and popup_menu answer refused arguments themselves, so
// true means that the operation was recognised and not that it succeeded.
bool answer_common_operation(Shell& shell, std::string_view operation, std::string_view args_json,
    std::string_view window_label, const ReplyFn& reply)
{
    if (operation == "open_dialog") {
        answer_open_dialog(shell, read_operation_args(args_json), reply);
        return true;
    }
    if (operation == "open_url") {
        answer_open_url(shell, read_operation_args(args_json), reply);
        return true;
    }
    if (operation == "popup_menu") {
        answer_popup_menu(shell, window_label, read_operation_args(args_json), reply);
        return true;
    }
    if (operation == "app_version") {
        reply(true, json_string(app_version));
        return true;
    }
    // `reply` has not been called on this path, so the caller still owes the page an answer.
    return false;
}

}  // namespace brisklane::shell
