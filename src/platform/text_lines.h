#pragma once  // src/platform/text_lines.h: the one line splitter, for system files and tool output alike

#include <string_view>
#include <vector>

namespace brisklane::platform {

// The lines of `text`: split at line feeds, a carriage return right before a line feed dropped
// with it; a last line without a line feed counts, an empty text after the last line feed does
// not. A carriage return elsewhere, the last one of a text without a final line feed included,
// ends nothing and stays in its line. The views point into `text`.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace brisklane::platform
