#pragma once  // src/core/app_version.h: the one place the application's version is written

#include <string_view>

namespace brisklane::core {

// The version this build reports everywhere it states one: the page's About text, crash records,
// the review form, the web service's user agent, the usage report's client and the self-update's
// "strictly newer" check.
inline constexpr std::string_view kAppVersion = "1.3.3";

}  // namespace brisklane::core
