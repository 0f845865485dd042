#pragma once  // src/platform/os_error.h: the one spelling of operating-system error texts

#include <string>
#include <string_view>

namespace brisklane::platform {

// "No such file or directory (os error 2)": the system's sentence for `errno_value`
// followed by its number, the form every user-facing error text quotes. Always the English
// sentence, whatever the process locale. Safe from any thread.
[[nodiscard]] std::string os_error_text(int errno_value);

// `context` + ": " + os_error_text(errno_value), e.g. "Could not open /x: Permission denied (os error 13)".
[[nodiscard]] std::string os_error_text(std::string_view context, int errno_value);

}  // namespace brisklane::platform
