#include "platform/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace brisklane::platform {

std::string os_error_text(int errno_value)
{
    // strerror_r in its GNU form may return a static string instead of filling the buffer.
    char buffer[256];
    const char* text = ::strerror_r(errno_value, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, errno_value);
}

std::string os_error_text(std::string_view context, int errno_value)
{
    return fmt::format("{}: {}", context, os_error_text(errno_value));
}

}  // namespace brisklane::platform
