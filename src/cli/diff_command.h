#pragma once  // src/cli/diff_command.h: `jvq diff`, what a developer-junk cleanup would remove, as a patch-like preview
#include <cstdint>

#include "cli/cli_context.h"

namespace brisklane::cli {

// Prints the safe developer-junk items as removed lines and the others as kept context, then
// the summary. Never changes anything. Gives the exit status.
[[nodiscard]] std::uint8_t run_diff(const CliContext& context);

}  // namespace brisklane::cli
