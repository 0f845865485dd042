#pragma once  // src/app/command_table.h: every command the web UI may send, as data

#include <span>
#include <string_view>

#include "app/arguments.h"

namespace brisklane::app {

// Inline commands run on the dispatcher's thread (the main thread) and answer before the
// dispatcher returns; task commands run on the blocking pool and answer from there.
enum class CommandKind { Inline, Task };

// One argument of a command: its camelCase key, its type, and whether it must be given.
using ArgSpec = FieldSpec;

// One row: the exact name the page sends, the kind, and the arguments in the order they are
// read (the first failing one is the one reported).
struct CommandSpec {
    std::string_view name;
    CommandKind kind = CommandKind::Task;
    std::span<const ArgSpec> args;
};

// All 161 rows in registration order. Names are unique, lower-case ASCII and underscores.
[[nodiscard]] std::span<const CommandSpec> command_table();

// The row named exactly `name` (byte for byte, case-sensitive), or nullptr.
[[nodiscard]] const CommandSpec* find_command(std::string_view name);

}  // namespace brisklane::app
