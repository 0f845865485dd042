#pragma once  // src/cli/duplicates_command.h: `jvq duplicates`, files with identical content under one folder
#include <cstdint>

#include "cli/cli_context.h"
#include "cli/command_line.h"

namespace brisklane::cli {

// Prints the duplicate groups under `command.path` (developer and cache folders skipped, every
// group verified whole): the first 50 by reclaimable space, then a summary over all of them; the
// three "[dup-scan]" timing lines go to standard error. Never deletes. A folder that does not exist
// (or is not a folder) fails with status 1 rather than looking like a clean result; so does a
// scan that could not read every file, after the report and a line saying how many files it
// could not read. Gives the exit status.
[[nodiscard]] std::uint8_t run_duplicates(const CliContext& context, const Duplicates& command);

}  // namespace brisklane::cli
