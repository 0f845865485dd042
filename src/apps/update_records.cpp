/*
 * Writes update rows as JSON, maps sources and statuses to their texts, and decides whether an
 * installed version is older than an offered one. For the comparison, version_numbers reduces each
 * side to a list of numbers, compare_versions walks both lists in step, and status_against turns
 * the order into a status. The text tables are indexed by enumerator value, so each table and its
 * enum must keep the same order.
 */
#include "apps/update_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/text.h"
#include "core/wire_path.h"

namespace brisklane::apps {
namespace {

// Used in both directions: AppStore is the third enumerator, so "appstore" stands at index 2. A
// new enumerator without an entry at its own position would yield another source's text or read
// past the end.
constexpr std::array<std::string_view, 5> kSourceTexts = {"homebrew", "sparkle", "appstore", "github", "unknown"};
constexpr std::array<std::string_view, 3> kStatusTexts = {"outdated", "current", "unknown"};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The numbers of one side, or nothing when the side holds no digit at all.
std::optional<std::vector<std::uint64_t>> version_numbers(std::string_view text)
{
    text = core::trim_white_space(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    // Text such as "release" stops here, so it is not compared as if it were version 0.
    if (std::none_of(text.begin(), text.end(), is_digit))
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    while (true) {
        // Without a further separator find_first_of gives npos, which min turns into the text's
        // size, and that ends the loop. "1.2.3-beta" yields 1, 2, 3 and 0, the last because "beta"
        // has no leading digit.
        const std::size_t end = std::min(text.find_first_of(".-_", start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        std::size_t digits = 0;
        while (digits < piece.size() && is_digit(piece[digits]))
            ++digits;
        std::uint64_t value = 0;
        const auto parsed = std::from_chars(piece.data(), piece.data() + digits, value);
        numbers.push_back(parsed.ec == std::errc() ? value : 0);  // no digits, or too large: 0
        if (end == text.size())
            break;
        // After a trailing separator `start` equals the size, which substr still allows: "1."
        // yields 1 and then 0 for the empty piece.
        start = end + 1;
    }
    return numbers;
}

}  // namespace

std::string_view update_source_text(UpdateSource source)
{
    return kSourceTexts[static_cast<std::size_t>(source)];
}

std::optional<UpdateSource> parse_update_source(std::string_view text)
{
    for (std::size_t i = 0; i < kSourceTexts.size(); ++i)
        if (kSourceTexts[i] == text)
            return static_cast<UpdateSource>(i);
    return std::nullopt;
}

std::string_view update_status_text(UpdateStatus status)
{
    return kStatusTexts[static_cast<std::size_t>(status)];
}

void to_json(core::Json& out, const AppUpdate& update)
{
    out = core::Json::object();
    out["name"] = update.name;
    out["bundle_id"] = update.bundle_id;
    out["path"] = core::wire_path(update.path);
    if (update.icon_png)
        out["icon_png"] = *update.icon_png;
    out["installed_version"] = update.installed_version;
    // Unlike icon_png, this key is present even without a value, as null. Both branches are
    // spelled as Json so that the conditional has one type.
    out["latest_version"] = update.latest_version ? core::Json(*update.latest_version) : core::Json(nullptr);
    out["source"] = update_source_text(update.source);
    out["status"] = update_status_text(update.status);
    out["target"] = update.target;
}

VersionOrder compare_versions(std::string_view a, std::string_view b)
{
    auto left = version_numbers(a);
    auto right = version_numbers(b);
    if (!left || !right)
        return VersionOrder::NotComparable;
    // Padding lets lists of different length be walked by one index: "2" against "2.0.1" becomes
    // 2, 0, 0 against 2, 0, 1 and is Less at the third number.
    const std::size_t length = std::max(left->size(), right->size());
    left->resize(length, 0);
    right->resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if ((*left)[i] < (*right)[i])
            return VersionOrder::Less;
        if ((*left)[i] > (*right)[i])
            return VersionOrder::Greater;
    }
    return VersionOrder::Equal;
}

UpdateStatus status_against(std::string_view installed, std::string_view offered)
{
    switch (compare_versions(installed, offered)) {
    case VersionOrder::Less: return UpdateStatus::Outdated;
    case VersionOrder::NotComparable: return UpdateStatus::Unknown;
    case VersionOrder::Equal:
    case VersionOrder::Greater: return UpdateStatus::Current;
    }
    return UpdateStatus::Unknown;
}

std::optional<std::uint32_t> major_version_number(std::string_view version)
{
    // Without a "." find gives npos and the whole text is kept, so "15.3.1" and "15" both leave
    // "15".
    std::string_view head = version.substr(0, version.find('.'));
    // from_chars accepts no leading "+", so one is removed by hand; "++1" still fails on the
    // second.
    if (head.starts_with('+'))
        head.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
    // from_chars stops quietly at the first character that is not a digit, so `end` must have
    // reached the end of the text: "13beta" gives nothing, not 13.
    if (head.empty() || ec != std::errc() || end != head.data() + head.size())
        return std::nullopt;
    return value;
}

}  // namespace brisklane::apps
