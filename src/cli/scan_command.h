#pragma once  // src/cli/scan_command.h: `jvq scan`, a folder's total and its largest direct entries
#include <cstdint>

#include "cli/cli_context.h"
#include "cli/command_line.h"
#include "storage/scanner.h"

namespace brisklane::cli {

// The tree-scan options of the command: no depth limit, child lists for the root only, files
// under 1 MiB counted but not listed, links not followed, no protected folders, and a private
// cancel flag that nothing raises.
[[nodiscard]] storage::ScanOptions cli_scan_options(const std::string& folder);

// Walks `command.path` (followed when it is itself a symbolic link) and prints its total and its
// 25 largest direct entries (stable by size) with their share of the total. Read-only. Gives the
// exit status.
[[nodiscard]] std::uint8_t run_scan(const CliContext& context, const Scan& command);

}  // namespace brisklane::cli
