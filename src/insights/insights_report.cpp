/*
 * Assembles the report from the finished analyses and turns it into the reply's JSON.
 * aggregate_insights adds up its totals before it caps the lists, so counts and sums also cover
 * rows the reader no longer sees. safe_reclaimable_bytes works on the uncapped junk and duplicate
 * lists and leaves out copies that cleaning the junk already removes. storage_insights_json only
 * converts the finished report.
 */
#include "insights/insights_report.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/byte_sum.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"

namespace brisklane::insights {
namespace {

using core::saturating_add;

constexpr std::string_view kUserCaches = "user-caches";
constexpr std::string_view kUserLogs = "user-logs";
constexpr std::string_view kDownloadJunk = "download-junk";
constexpr std::string_view kInstalledAppCaches = "installed-app-caches";

// The pointer leads into the caller's vector and holds only while that vector is unchanged. Null
// means no such category, which append_items and category_summary treat as an empty one.
const junk::JunkCategory* first_category(const std::vector<junk::JunkCategory>& categories, std::string_view id)
{
    const auto found = std::ranges::find_if(
        categories, [id](const junk::JunkCategory& category) { return junk::category_id_text(category.id) == id; });
    return found == categories.end() ? nullptr : &*found;
}

// Whether `path` is `prefix` or lies below it, by whole components of the texts as written:
// every removal path of a report comes from one walk of one home folder, spelled one way.
bool inside(std::string_view path, std::string_view prefix)
{
    while (prefix.size() > 1 && prefix.ends_with('/'))
        prefix.remove_suffix(1);
    if (!path.starts_with(prefix))
        return false;
    // With the prefix "/a/b", the paths "/a/b" and "/a/b/c" are inside, while "/a/bc" is not,
    // because a "c" follows the prefix instead of a slash. The root needs its own case: in "/a"
    // the character after "/" is already the name.
    return path.size() == prefix.size() || path[prefix.size()] == '/' || prefix == "/";
}

bool inside_any(std::string_view path, const std::vector<std::string>& prefixes)
{
    return std::ranges::any_of(prefixes, [path](const std::string& prefix) { return inside(path, prefix); });
}

// The length stands in only when reclaimable is absent; a known value of 0 stays 0.
std::uint64_t reclaimable_of(const duplicates::DuplicateFile& file)
{
    return file.reclaimable.value_or(file.size);
}

// check_safe_path gives a value when it refuses a path, so having one is what removes the row.
template <typename Row>
void keep_removable(std::vector<Row>& rows)
{
    std::erase_if(rows, [](const Row& row) { return safety::check_safe_path(row.path).has_value(); });
}

template <typename Row>
void sort_largest_first(std::vector<Row>& rows)
{
    std::ranges::stable_sort(rows, [](const Row& a, const Row& b) { return a.size > b.size; });
}

// Keeps the front of the list, so sorting and adding up have to come before it.
template <typename Row>
void cap(std::vector<Row>& rows)
{
    if (rows.size() > kReportListCap)
        rows.resize(kReportListCap);
}

void add_to(InsightsCategorySummary& summary, std::uint64_t size)
{
    summary.count += 1;
    summary.total_size = saturating_add(summary.total_size, size);
}

StaleItem stale_item_of(storage::LargeFile&& row)
{
    const std::string_view tier = stale_tier(row.age_days);
    return StaleItem{.path = std::move(row.path),
                     .name = std::move(row.name),
                     .size = row.size,
                     .modified = row.modified,
                     .age_days = row.age_days,
                     .tier = std::string(tier)};
}

StaleSummary stale_summary_of(std::vector<storage::LargeFile> rows)
{
    keep_removable(rows);
    StaleSummary stale;
    stale.items.reserve(rows.size());
    for (storage::LargeFile& row : rows) {
        StaleItem item = stale_item_of(std::move(row));
        // The summaries follow the tier text itself, so they cannot disagree with the tier shown
        // on the item. Each item counts in one summary only: a file 400 days old adds to
        // over_1_year and not to the two shorter ones.
        if (item.tier == "1yr")
            add_to(stale.over_1_year, item.size);
        else if (item.tier == "6mo")
            add_to(stale.over_6_months, item.size);
        else
            add_to(stale.over_3_months, item.size);
        stale.items.push_back(std::move(item));
    }
    sort_largest_first(stale.items);
    cap(stale.items);
    return stale;
}

void append_items(std::vector<junk::JunkItem>& out, const junk::JunkCategory* category)
{
    if (category != nullptr)
        out.insert(out.end(), category->items.begin(), category->items.end());
}

// The total is the category's own figure, not a new sum over its items.
InsightsCategorySummary category_summary(const junk::JunkCategory* category)
{
    if (category == nullptr)
        return {};
    return InsightsCategorySummary{.count = category->items.size(), .total_size = category->total_size, .safety = "safe"};
}

}  // namespace

void to_json(core::Json& out, const InsightsCategorySummary& summary)
{
    out = core::Json{{"count", summary.count}, {"total_size", summary.total_size}, {"safety", summary.safety}};
}

// A JSON string must be valid UTF-8, which a file name need not be, so both texts go through
// wire_path. An unknown time is sent as null, which keeps the key present. removable is constant
// because stale_summary_of has already dropped the refused rows.
void to_json(core::Json& out, const StaleItem& item)
{
    out = core::Json{{"path", core::wire_path(item.path)},
                     {"name", core::wire_path(item.name)},
                     {"size", item.size},
                     {"modified", item.modified ? core::Json(*item.modified) : core::Json(nullptr)},
                     {"age_days", item.age_days},
                     {"tier", item.tier},
                     {"removable", true}};
}

// Both bounds are exclusive: 365 days is still "6mo" and 366 is "1yr", 180 is still "3mo" and 181
// is "6mo". There is no lower bound here; stale_file_rows applies the 90 days.
std::string_view stale_tier(std::uint64_t age_days) noexcept
{
    if (age_days > 365)
        return "1yr";
    if (age_days > 180)
        return "6mo";
    return "3mo";
}

// Junk is counted first and its paths are remembered, so that the duplicates can then be judged by
// what is left after the junk is gone.
std::uint64_t safe_reclaimable_bytes(const std::vector<junk::JunkItem>& junk_items,
                                     const std::vector<junk::JunkItem>& app_cache_items,
                                     const std::vector<duplicates::DuplicateGroup>& groups)
{
    std::uint64_t total = 0;
    std::vector<std::string> counted;
    const auto count_item = [&](const junk::JunkItem& item) {
        const std::vector<std::string> paths = junk::junk_item_target_paths(item);
        // An item is passed over only when all its paths are covered; with one path uncovered its
        // whole size is added. all_of is true for an empty list, so an item without target paths
        // adds nothing.
        const bool already = std::ranges::all_of(paths, [&](const std::string& path) { return inside_any(path, counted); });
        if (already)
            return;
        total = saturating_add(total, item.size);
        counted.insert(counted.end(), paths.begin(), paths.end());
    };
    std::ranges::for_each(junk_items, count_item);
    std::ranges::for_each(app_cache_items, count_item);

    for (const duplicates::DuplicateGroup& group : groups) {
        // A group matched by samples is not proved equal, so its bytes are not promised.
        if (!group.verified)
            continue;
        // The copies that cleaning the junk does not already remove; one of them must stay.
        std::uint64_t left = 0;
        // The first member outside the counted paths is the copy that stays. Take three copies of
        // 100 bytes: with none in the junk, 200 is added; with the original in a counted cache,
        // the first duplicate stays and 100 is added; with a single copy left, nothing is.
        std::optional<std::uint64_t> kept;
        const auto add_member = [&](const duplicates::DuplicateFile& file) {
            if (inside_any(file.path, counted))
                return;
            if (!kept)
                kept = reclaimable_of(file);
            else
                left = saturating_add(left, reclaimable_of(file));
        };
        add_member(group.original);
        std::ranges::for_each(group.duplicates, add_member);
        total = saturating_add(total, left);
    }
    return total;
}

StorageInsights aggregate_insights(std::vector<duplicates::DuplicateGroup> groups,
                                   const std::vector<junk::JunkCategory>& categories,
                                   std::vector<storage::LargeFile> large_rows, std::vector<storage::LargeFile> stale_rows)
{
    StorageInsights report;

    // Protected members go before anything is added up, so neither duplicate summary includes a
    // group that this step removes.
    std::vector<duplicates::DuplicateGroup> kept_groups =
        duplicates::drop_protected_duplicates(std::move(groups));
    for (const auto& group : kept_groups)
        add_to(group.verified ? report.duplicates : report.sampled_duplicates, group.wasted_space);

    const junk::JunkCategory* user_caches = first_category(categories, kUserCaches);
    const junk::JunkCategory* user_logs = first_category(categories, kUserLogs);
    const junk::JunkCategory* download_junk = first_category(categories, kDownloadJunk);
    const junk::JunkCategory* app_caches = first_category(categories, kInstalledAppCaches);

    std::vector<junk::JunkItem> safe_app_caches;
    if (app_caches != nullptr)
        std::ranges::copy_if(app_caches->items, std::back_inserter(safe_app_caches),
                             [](const junk::JunkItem& item) { return item.safe_default; });
    // Summed anew, because the category's total_size may also cover items that are not safe by
    // default.
    for (const auto& item : safe_app_caches)
        add_to(report.app_caches, item.size);
    report.caches = category_summary(user_caches);
    report.logs = category_summary(user_logs);

    // Download junk gets no summary of its own; it shows in this list and in
    // total_safe_reclaimable.
    append_items(report.junk_items, user_caches);
    append_items(report.junk_items, user_logs);
    append_items(report.junk_items, download_junk);
    // The order matters to the sum below as well: a folder listed ahead of a smaller item inside
    // it covers that item, while the reverse order would count both.
    sort_largest_first(report.junk_items);

    // Must run before the two caps, or the figure would miss everything past kReportListCap.
    report.total_safe_reclaimable = safe_reclaimable_bytes(report.junk_items, safe_app_caches, kept_groups);
    cap(report.junk_items);
    cap(kept_groups);
    report.duplicate_groups = std::move(kept_groups);

    // The guard is asked here too, so the totals do not depend on the caller having filtered the
    // rows.
    keep_removable(large_rows);
    for (const auto& row : large_rows)
        add_to(report.large_files, row.size);
    cap(large_rows);
    report.large_file_items = std::move(large_rows);

    report.stale = stale_summary_of(std::move(stale_rows));
    return report;
}

core::Json storage_insights_json(const StorageInsights& report)
{
    // The junk items keep the exact form a junk category gives its items.
    const junk::JunkCategory listed{.id = junk::JunkCategoryId::UserCaches, .label = {}, .description = {},
                                    .total_size = 0, .safe_default = true, .items = report.junk_items};
    // The id and the empty texts of the wrapper do not reach the reply, since only the items array
    // is taken from its single category.
    core::Json junk_items = std::move(junk::junk_categories_json({listed})[0]["items"]);
    core::Json stale_items = core::Json::array();
    for (const auto& item : report.stale.items)
        stale_items.push_back(item);

    core::Json out = core::Json::object();
    out["duplicates"] = report.duplicates;
    out["duplicate_groups"] = duplicates::duplicate_groups_json(report.duplicate_groups);
    out["sampled_duplicates"] = report.sampled_duplicates;
    out["duplicate_unread_files"] = report.duplicate_unread_files;
    out["stale"] = core::Json{{"over_3_months", report.stale.over_3_months},
                              {"over_6_months", report.stale.over_6_months},
                              {"over_1_year", report.stale.over_1_year},
                              {"items", std::move(stale_items)}};
    out["caches"] = report.caches;
    out["logs"] = report.logs;
    out["junk_items"] = std::move(junk_items);
    out["app_caches"] = report.app_caches;
    out["large_files"] = report.large_files;
    out["large_file_items"] = storage::large_files_json(report.large_file_items);
    out["total_safe_reclaimable"] = report.total_safe_reclaimable;
    return out;
}

}  // namespace brisklane::insights
