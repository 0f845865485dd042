#pragma once  // src/cli/protect_command.h: `jvq protect`, the Protected Folders list every scan and cleanup honours

#include <cstdint>
#include <expected>
#include <string>

#include "cli/cli_context.h"
#include "cli/command_line.h"

namespace brisklane::cli {

// The text `protect` prints (names escaped by terminal_safe), or the library's failure message.
// Add and remove act on the exact bytes of the folder, made absolute first by
// protected_folder_path ("~Docs" is the home folder's Docs): the guard compares whole paths, so a
// relative entry would protect nothing. Blocking.
[[nodiscard]] std::expected<std::string, std::string> protect_command(const Protect& command);

// Runs protect_command on the pool, prints its text, or "Error:" / "Task error:" with the
// failure; gives 0 or 1.
[[nodiscard]] std::uint8_t run_protect(const CliContext& context, const Protect& command);

}  // namespace brisklane::cli
