#pragma once  // src/cli/dev_junk_command.h: `jvq dev-junk`, developer junk listed in full and optionally cleaned
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cli_context.h"
#include "cli/command_line.h"
#include "junk/junk.h"

namespace brisklane::cli {

// Runs the context's developer-junk finder on the blocking pool. On failure writes the one
// failure line ("Task error:" for a task that died, "Developer junk scan failed:" for a
// message) and gives nothing.
[[nodiscard]] std::optional<std::vector<junk::JunkCategory>> scan_developer_junk(const CliContext& context);

// Lists every developer-junk item, prints the totals, and with `apply` moves the safe items to
// the Trash under a "cli_dev_junk" session. Gives the exit status.
[[nodiscard]] std::uint8_t run_dev_junk(const CliContext& context, const DevJunk& command);

}  // namespace brisklane::cli
