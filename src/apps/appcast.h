#pragma once  // src/apps/appcast.h: the update feeds applications publish about themselves

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::apps {

// One release the feed offers. Texts are decoded: entities ("&amp;") and numeric references
// ("&#38;", "&#x26;") are replaced, CDATA sections give their content.
struct AppcastItem {
    std::optional<std::string> short_version;
    std::optional<std::string> version;
    std::optional<std::string> url;  // the first enclosure's "url"
    std::optional<std::string> minimum_system_version;
};

// The items of a feed in feed order. An item is every <item> element; items that name a
// <sparkle:channel> (betas and other opt-in channels) are skipped, and so are items without a
// version. The versions come from the item's <sparkle:shortVersionString> and <sparkle:version>
// elements (text trimmed), else from the attributes of the same names on its first
// <enclosure>; the minimum system version only from its element. A feed that stops being
// well-formed part way gives the items read before the fault; a body that is not XML gives none.
[[nodiscard]] std::vector<AppcastItem> parse_appcast(std::string_view body);

// The newest item this macOS can run: among the items whose minimum system version is absent,
// has no number before its first ".", or names a major version at most `macos_major`, the one
// with the greatest version (its short version, else its version), a later item winning ties
// and incomparable versions. Nothing when no item is eligible.
[[nodiscard]] std::optional<AppcastItem> best_appcast_item(const std::vector<AppcastItem>& items, std::uint32_t macos_major);

}  // namespace brisklane::apps
