#pragma once  // src/privacy/tool_text.h: reading the line-oriented reports of system tools

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace brisklane::privacy {

// Bytes of Unicode white space at the start of `line`: its indentation in a tool's report.
[[nodiscard]] std::size_t indentation(std::string_view line);

// The index of the first line that, trimmed of white space, is exactly `text`.
[[nodiscard]] std::optional<std::size_t> find_trimmed_line(const std::vector<std::string_view>& lines, std::string_view text);

// Whether `text` begins with `prefix` and has at least one more byte after it.
[[nodiscard]] bool has_prefix_and_more(std::string_view text, std::string_view prefix);

}  // namespace brisklane::privacy
