#pragma once  // src/apps/update_sources.h: the facts the update check gathers once, and the App Store lookup

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/update_records.h"
#include "apps/update_settings.h"

namespace brisklane::apps {

// Every answer of an update service is at most this large.
inline constexpr std::uint64_t kUpdateAnswerMaxBytes = 3'000'000;
// How long a feed or an App Store lookup may take.
inline constexpr std::uint32_t kFeedFetchSecs = 6;

// The body of `url` (https only, redirects to https only), or nothing on any failure: a check
// has no use for the reason. Blocking.
[[nodiscard]] std::optional<std::string> fetch_update_text(std::string_view url, std::uint32_t timeout_secs,
                                                           const UpdateSettings& settings);

// The running macOS major version from `sw_vers -productVersion` (2 seconds), 13 when the tool
// is missing or answers something else. Blocking.
[[nodiscard]] std::uint32_t macos_major_version();

// The App Store country of a locale text ("en_GB", "de_CH@rg=atzzzz"): the region override's
// first two letters after "rg=", else the region after the first "_" (before any "@"), lower
// case; "us" when neither is two ASCII letters.
[[nodiscard]] std::string store_country_of(std::string_view locale);

// store_country_of the user's `defaults read -g AppleLocale` (2 seconds). Blocking.
[[nodiscard]] std::string store_country();

// The lookup address for one bundle identifier: `<endpoint>/lookup?bundleId=<id>&entity=
// macSoftware&country=<country>`, both values percent-encoded, so an identifier from a bundle's
// Info.plist cannot add or end query parameters.
[[nodiscard]] std::string app_store_lookup_url(std::string_view endpoint, std::string_view bundle_id,
                                               std::string_view country);

// Fills `row` from a lookup answer: the first result's "trackId" (a non-negative integer) as
// the target, its "version" as the latest version with the status against the installed one.
// Any other answer leaves the row as it was.
void apply_app_store_answer(std::string_view answer, AppUpdate& row);

}  // namespace brisklane::apps
