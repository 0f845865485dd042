#pragma once  // src/cli/help_text.h: the tool's help, the answer to "help" and to every argument error
#include <string>

namespace brisklane::cli {

// The whole help text, every line ending in a newline, painted through `paint`.
[[nodiscard]] std::string help_text();

}  // namespace brisklane::cli
