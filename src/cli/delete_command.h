#pragma once  // src/cli/delete_command.h: `jvq delete` / `jvq rm`, named paths moved to the Trash under a recorded session
#include <cstdint>

#include "cli/cli_context.h"
#include "cli/command_line.h"

namespace brisklane::cli {

// Makes every path absolute (against the current folder) and normalises it, lists them, and
// moves them to the Trash at once under a "cli_delete" session; the clean engine refuses
// protected items and the last copy of a duplicate group; a path that is not there is reported
// as a failure too, while the others are still moved. Gives the exit status: 1 when something
// was missing, refused or could not be moved.
[[nodiscard]] std::uint8_t run_delete(const CliContext& context, const Delete& command);

}  // namespace brisklane::cli
