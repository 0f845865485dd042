#include "cli/paint.h"

#include <unistd.h>

#include <cstdlib>

namespace brisklane::cli {

bool color_enabled()
{
    // A function-local static is the one-time initialiser: every later call reads the answer.
    static const bool enabled = std::getenv("NO_COLOR") == nullptr && ::isatty(STDOUT_FILENO) == 1;
    return enabled;
}

std::string paint_if(bool enabled, std::string_view code, std::string_view text)
{
    if (!enabled)
        return std::string(text);
    std::string painted;
    painted.reserve(text.size() + code.size() + 7);
    painted.append("\x1b[").append(code).append("m").append(text).append("\x1b[0m");
    return painted;
}

std::string paint(std::string_view code, std::string_view text)
{
    return paint_if(color_enabled(), code, text);
}

}  // namespace brisklane::cli
