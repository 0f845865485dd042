#pragma once  // src/platform/desktop_entry.h: the freedesktop Desktop Entry format, for the files we write and read back

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::platform {

// `text` as the value of a string key: a backslash written as "\\", a line feed, tab and
// carriage return as "\n", "\t" and "\r", a space that starts the value as "\s" (readers trim
// leading spaces). No file-system access.
[[nodiscard]] std::string desktop_entry_escape(std::string_view text);

// One argument of an Exec key, before desktop_entry_escape: an argument holding none of the
// reserved characters (space, tab, line feed, " ' \ > < ~ | & ; $ * ? # ( ) and the backtick)
// stays as it is; any other, and the empty one, goes inside double quotes with '"', '`', '$'
// and '\' each behind a backslash. '%' is doubled either way, since a single one starts a
// field code. The arguments of an Exec value are these, joined by single spaces.
[[nodiscard]] std::string desktop_entry_exec_argument(std::string_view argument);

// The keys of the "[Desktop Entry]" group of `text` with their values unescaped (the escapes
// of desktop_entry_escape; an unknown escape stays as written). Blank lines, comments and
// other groups are skipped, and so is a line without '='; blanks around the '=' do not count.
// A key given twice keeps its first value. Localised keys ("Name[de]") are keys of their own.
[[nodiscard]] std::map<std::string, std::string, std::less<>> desktop_entry_values(std::string_view text);

// A boolean key's value: "true" or "false" exactly; nothing for anything else.
[[nodiscard]] std::optional<bool> desktop_entry_boolean(std::string_view value);

}  // namespace brisklane::platform
