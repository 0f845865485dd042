#pragma once  // src/cli/large_files_command.h: `jvq large-files`, big and old files under a folder or the home folder
#include <cstdint>

#include "cli/cli_context.h"
#include "cli/command_line.h"

namespace brisklane::cli {

// Lists the files of at least `threshold_mb` MiB and `min_age_days` days under `command.path`
// (or HOME's entries except "Library"), largest first, each sized by what removing the listed
// files frees as the Large Files view sizes it (storage::filter_large_files), the first 100
// printed and a summary over all; with `apply`, moves every listed file to the Trash under one
// "cli_large_files" session and tells what the list frees.
// A `--path` that is not an existing folder fails with status 1 rather than reading as a clean
// result. Gives the exit status.
[[nodiscard]] std::uint8_t run_large_files(const CliContext& context, const LargeFiles& command);

}  // namespace brisklane::cli
