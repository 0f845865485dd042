/*
 * Cuts one line after another off the front of a shrinking view, copying no characters.
 */
#include "platform/text_lines.h"

namespace brisklane::platform {

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        // For "a\n\nb\n" this yields "a", "", "b": cutting the final line feed empties the view,
        // which ends the loop.
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace brisklane::platform
