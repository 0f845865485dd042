#pragma once  // src/shell/page_operations.h: the wire form of replies and the shell's own operations

#include "core/json.h"
#include "shell/shell.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace brisklane::shell {

// Operations of the shell itself travel as calls named "shell:<op>"; no command has such a name.
inline constexpr std::string_view shell_operation_prefix = "shell:";
inline constexpr std::string_view not_allowed = "not allowed";

[[nodiscard]] bool is_shell_operation(std::string_view command);

// The reply object a page receives, {"ok":true,"value":<json_text>} or
// {"ok":false,"error":<json_text>}, in its three pieces: head, the handler's text (one JSON
// value; empty stands for null), tail. A backend sends them one after another rather than copy
// a large result into one string.
[[nodiscard]] std::string_view wire_reply_head(bool ok);
inline constexpr std::string_view wire_reply_tail = "}";

// The arguments of a shell operation, read with the strict reader. Text that reader refuses (a
// key given twice, nesting past its bound) or a value that is not an object reads as no
// arguments, which every operation refuses or treats as its defaults.
[[nodiscard]] core::Json read_operation_args(std::string_view args_json);

// The most entries a page's context menu may have; a longer list is refused, not cut short.
inline constexpr std::size_t max_context_menu_items = 64;

// The operations both backends answer the same way, given the request's operation name
// (without the prefix), its arguments and the window whose page asked:
//   open_dialog {directory, multiple, title?, filters?}
//                                             -> a path, a list of paths (each in the wire form
//                                                of core/wire_path.h), or null when cancelled;
//                                                filters as read_file_filters reads them
//   open_url {url}                            -> null; only addresses the opener scope allows
//   popup_menu {items, x, y}                  -> the chosen item's id, or null when none was chosen
//   app_version {}                            -> the application's version text
// popup_menu's items are {id, label, enabled?} (strings, and a boolean or null) or
// {separator: true}, one to max_context_menu_items of them; x and y are numbers. Arguments of
// another shape are refused as not allowed.
// Gives true when the operation was one of these and `reply` has been or will be called; false
// leaves the request to the backend.
[[nodiscard]] bool answer_common_operation(Shell& shell, std::string_view operation, std::string_view args_json,
    std::string_view window_label, const ReplyFn& reply);

}  // namespace brisklane::shell
