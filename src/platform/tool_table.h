#pragma once  // src/platform/tool_table.h: where every external program we run lives

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brisklane::platform {

// One external program, known by the name callers use for it.
//
// A tool runs from one fixed absolute path, never from a PATH search: on Linux a macOS tool name
// can belong to an unrelated program (`open` is often the console tool `openvt`), and taking a
// program from the environment would let whoever sets it choose what we execute.
struct ToolEntry {
    std::string_view name;        // "diskutil"
    std::string_view macos_path;  // "/usr/sbin/diskutil"; empty for a tool that exists only on Linux
    // The program that answers the same questions on Linux, or empty when Linux has none (the
    // tool then fails to start, as a missing tool does). Only programs that behave the same
    // with the same arguments are listed; a same-named Linux program with other meanings
    // (`open`, `killall`, `sysctl`) is deliberately left out.
    std::string_view linux_path;
    // Installed wherever the user put it, so no fixed path: see probe_tool.
    bool probed = false;
};

// The whole table, sorted by name. New tools are added as rows in tool_table.cpp.
// Programs that live wherever the user installed them (Docker, `gh`, coding assistants) are rows
// without a path: their callers find them with probe_tool among the places the feature names.
[[nodiscard]] std::span<const ToolEntry> tool_entries();

// The row for `name`, or nullptr when the table has no such tool.
[[nodiscard]] const ToolEntry* find_tool(std::string_view name);

// The absolute path `name` starts from on this machine: a test override when one is active
// (tool_table_testing.h), otherwise this platform's column of the table. Nothing when the name
// is not in the table or the tool does not exist on this platform. Does not touch the disk:
// a listed path that is missing simply fails to start. Safe to call from any thread.
[[nodiscard]] std::optional<std::string> tool_path(std::string_view name);

// For a probed row: the test override of `name` when one is active (an empty one makes the tool
// absent), otherwise the first of `candidates` that is a regular file, links followed. For any
// other row tool_path(name); nothing for a name outside the table. Checks the disk; safe from
// any thread.
[[nodiscard]] std::optional<std::string> probe_tool(std::string_view name, std::span<const std::string> candidates);

}  // namespace brisklane::platform
