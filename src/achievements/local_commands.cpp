/*
 * Applies the badge, scan and share-link rules to a Store held in memory; nothing here writes it
 * to disk. Recording a badge or a scan changes the Store passed in, while the link check only
 * returns text and leaves storing or removing the entry to its caller.
 */
#include "achievements/local_commands.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace brisklane::achievements {
namespace {

constexpr std::array<std::string_view, 9> kSharePlatforms = {
    "x", "reddit", "tiktok", "threads", "bluesky", "linkedin", "peerlist", "facebook", "instagram"};

}  // namespace

bool is_locally_earnable(unsigned badge) noexcept
{
    return (badge >= 1 && badge <= 28) || (badge >= 31 && badge <= 38) || badge == 49;
}

bool record_badge(Store& store, unsigned badge, std::int64_t now_seconds)
{
    if (!is_locally_earnable(badge))
        return false;
    const auto id = static_cast<BadgeId>(badge);
    // try_emplace keeps a time that is already recorded, so earning a badge twice neither moves
    // its date nor queues it again. A time before 1970 is stored as 0.
    if (!store.badges.try_emplace(id, std::max<std::int64_t>(now_seconds, 0)).second)
        return false;
    if (std::find(store.unsent.begin(), store.unsent.end(), id) == store.unsent.end()) {
        store.unsent.push_back(id);
        std::sort(store.unsent.begin(), store.unsent.end());
    }
    return true;
}

void record_scan(Store& store, const ScanTotals& totals, DayNumber today)
{
    if (store.scans_day == today) {
        // Further scans on one day stay at 10, while the first scan of a different day starts
        // again at 1.
        store.scans_today = std::min<std::uint32_t>(store.scans_today + 1, 10);
    } else {
        store.scans_day = today;
        store.scans_today = 1;
    }
    store.pending_scan = totals;
}

std::expected<std::string, std::string> checked_share_url(std::string_view platform, std::string_view url)
{
    const std::string_view trimmed = core::trim_white_space(url);
    if (trimmed.empty())
        return std::string();
    const bool known = std::find(kSharePlatforms.begin(), kSharePlatforms.end(), platform) != kSharePlatforms.end();
    if (!known || trimmed.size() < 8 || trimmed.size() > 300 || !trimmed.starts_with("https://"))
        return std::unexpected("invalid_share_urls");
    return std::string(trimmed);
}

}  // namespace brisklane::achievements
