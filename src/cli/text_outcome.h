#pragma once  // src/cli/text_outcome.h: printing a subcommand whose whole answer is one text

#include <cstdint>
#include <expected>
#include <string>

#include "cli/cli_context.h"

namespace brisklane::cli {

// The outer error is a task that died, the inner one the command's failure message.
using TextOutcome = std::expected<std::expected<std::string, std::string>, std::string>;

// Prints the text and a line feed on standard output and gives 0; or writes the failure after
// "Error:" (a task that died after "Task error:") on standard error and gives 1.
[[nodiscard]] std::uint8_t print_text_outcome(const CliContext& context, const TextOutcome& outcome);

}  // namespace brisklane::cli
