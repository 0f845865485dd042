#include "platform/os_error.h"

#include <locale.h>
#include <string.h>

#include <fmt/format.h>

namespace brisklane::platform {

namespace {

// The C locale as an object of its own: texts made with it ignore the process locale, which
// the desktop start sets from the user's settings for the toolkit. Made once and kept for the
// life of the process; strerror_l with it is safe from any thread.
locale_t c_locale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string os_error_text(int errno_value)
{
    // Callers sort failures by these words and the page translates them itself, so they are
    // always the system's English sentence. Without a locale object (out of memory at the
    // first call) the number alone still names the failure.
    const locale_t locale = c_locale();
    const char* text = locale != static_cast<locale_t>(0) ? ::strerror_l(errno_value, locale) : "Unknown error";
    return fmt::format("{} (os error {})", text, errno_value);
}

std::string os_error_text(std::string_view context, int errno_value)
{
    return fmt::format("{}: {}", context, os_error_text(errno_value));
}

}  // namespace brisklane::platform
