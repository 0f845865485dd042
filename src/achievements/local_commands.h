#pragma once  // src/achievements/local_commands.h: the rules of the store changes the page asks for

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "achievements/store.h"

namespace brisklane::achievements {

// Badges this Mac can earn by itself: 1 to 28, 31 to 38 and 49. The others come only from
// the web service's reply.
[[nodiscard]] bool is_locally_earnable(unsigned badge) noexcept;

// Records `badge` as earned at `now_seconds` when it is locally earnable and not yet recorded,
// and queues it for the next check-in. True when it was new.
bool record_badge(Store& store, unsigned badge, std::int64_t now_seconds);

// Counts a finished scan for `today` (at most 10 a day) and makes it the pending scan.
void record_scan(Store& store, const ScanTotals& totals, DayNumber today);

// The share link after trimming, or "invalid_share_urls" when `platform` is not one of the
// nine share platforms or the trimmed link is not 8 to 300 bytes beginning with "https://".
// An empty result means "remove the entry".
[[nodiscard]] std::expected<std::string, std::string> checked_share_url(std::string_view platform, std::string_view url);

}  // namespace brisklane::achievements
