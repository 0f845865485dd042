#pragma once  // src/cli/junk_command.h: `jvq junk`, the system junk categories and the cleaning of their safe items
#include <cstdint>

#include "cli/cli_context.h"
#include "cli/command_line.h"

namespace brisklane::cli {

// Scans every system junk category (installers from 30 days, no language packs), drops the rows
// the path guard refuses (retain_removable_items), lists each category with at most 10 rows,
// prints the totals, and with `apply` moves the safe items to the Trash under a "cli_junk"
// session. Gives the exit status: 1 when it printed a failure.
[[nodiscard]] std::uint8_t run_junk(const CliContext& context, const Junk& command);

}  // namespace brisklane::cli
