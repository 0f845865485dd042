/*
 * Small helpers for finding lines and judging their nesting in a tool's text report.
 */
#include "privacy/tool_text.h"

#include "core/text.h"

namespace brisklane::privacy {

std::size_t indentation(std::string_view line)
{
    // Counts bytes, not columns: a tab adds 1, and a blank line gives its whole length.
    return line.size() - core::trim_leading_white_space(line).size();
}

std::optional<std::size_t> find_trimmed_line(const std::vector<std::string_view>& lines, std::string_view text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (core::trim_white_space(lines[i]) == text)
            return i;
    return std::nullopt;
}

bool has_prefix_and_more(std::string_view text, std::string_view prefix)
{
    return text.size() > prefix.size() && text.starts_with(prefix);
}

}  // namespace brisklane::privacy
