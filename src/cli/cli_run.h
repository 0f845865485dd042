#pragma once  // src/cli/cli_run.h: one run of the tool: parse the arguments, carry out the command, give the status
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/command_line.h"

namespace brisklane::cli {

// Parses `arguments` (the words after the program name) and runs the command. An argument
// error writes "Error: <message>" and an empty line to standard error and the help to standard
// output, and gives 1. Otherwise gives the command's status (0, or 1 after a printed failure).
[[nodiscard]] std::uint8_t cli_run(const CliContext& context, const std::vector<std::string>& arguments);

// Runs one parsed command.
[[nodiscard]] std::uint8_t run_command(const CliContext& context, const CliCommand& command);

}  // namespace brisklane::cli
