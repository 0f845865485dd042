#pragma once  // src/insights/insights_report.h: the storage-insights report and how its figures are summed

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "duplicates/duplicate_records.h"
#include "junk/junk.h"
#include "storage/large_file.h"

namespace brisklane::insights {

// Every list of the report holds at most this many entries; the summaries count them all.
inline constexpr std::size_t kReportListCap = 200;

// What one kind of finding adds up to. `safety` is "safe" or "review".
struct InsightsCategorySummary {
    std::uint64_t count = 0;       // things summarised, before any cap
    std::uint64_t total_size = 0;  // their bytes, saturating
    std::string safety = "safe";
};
void to_json(core::Json& out, const InsightsCategorySummary& summary);

// A stale file: the values of its large-file row with the age tier in place of the extension;
// path and name are bytes.
struct StaleItem {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;
    std::uint64_t age_days = 0;
    std::string tier;  // "3mo", "6mo" or "1yr"
};
void to_json(core::Json& out, const StaleItem& item);

struct StaleSummary {
    InsightsCategorySummary over_3_months{.count = 0, .total_size = 0, .safety = "review"};
    InsightsCategorySummary over_6_months{.count = 0, .total_size = 0, .safety = "review"};
    InsightsCategorySummary over_1_year{.count = 0, .total_size = 0, .safety = "review"};
    std::vector<StaleItem> items;  // largest first, at most kReportListCap
};

// The reply of get_storage_insights. Invariant: every list holds at most kReportListCap entries,
// while the summaries and the total describe everything found.
struct StorageInsights {
    // The groups compared byte for byte: their number and their wasted space.
    InsightsCategorySummary duplicates;
    std::vector<duplicates::DuplicateGroup> duplicate_groups;  // both kinds, largest wasted_space first
    // The groups matched by sampled content: they may differ outside the samples, so their
    // bytes are not claimed as safe until the deletion has verified them. Counted apart, so
    // that each count goes with its own size.
    InsightsCategorySummary sampled_duplicates{.count = 0, .total_size = 0, .safety = "review"};
    // Candidates the duplicate comparison could not read: copies of them may be missing.
    std::uint64_t duplicate_unread_files = 0;
    StaleSummary stale;
    InsightsCategorySummary caches;
    InsightsCategorySummary logs;
    std::vector<junk::JunkItem> junk_items;  // user caches, user logs and old installers, largest first
    InsightsCategorySummary app_caches;
    InsightsCategorySummary large_files{.count = 0, .total_size = 0, .safety = "review"};
    std::vector<storage::LargeFile> large_file_items;  // largest first
    std::uint64_t total_safe_reclaimable = 0;
};

// The age tier of a stale file: more than 365 days "1yr", more than 180 "6mo", else "3mo".
[[nodiscard]] std::string_view stale_tier(std::uint64_t age_days) noexcept;

// What the report may claim as safely reclaimable, each path once: the removal paths of the
// junk items and of the app-cache items, each item counted unless every one of its paths lies
// inside (or is) a path already counted; then, per verified group, its members not lying inside
// a counted path, less the one copy that must stay. Groups compared by samples add nothing.
[[nodiscard]] std::uint64_t safe_reclaimable_bytes(const std::vector<junk::JunkItem>& junk_items,
                                                   const std::vector<junk::JunkItem>& app_cache_items,
                                                   const std::vector<duplicates::DuplicateGroup>& groups);

// The report from one run's raw findings: the duplicate groups (protected members removed by
// drop_protected_duplicates), the junk categories (already filtered by retain_removable_items),
// the large-file rows (sorted by size) and the stale rows (in collected order). Rows whose path
// check_safe_path refuses are neither listed nor counted. Every row is listed whatever bytes its
// names hold. Blocking: the guard and the group rebuilds read the disk.
[[nodiscard]] StorageInsights aggregate_insights(std::vector<duplicates::DuplicateGroup> groups,
                                                 const std::vector<junk::JunkCategory>& categories,
                                                 std::vector<storage::LargeFile> large_rows,
                                                 std::vector<storage::LargeFile> stale_rows);

// The reply's JSON object, keys in the record's order, paths and names in their wire form
// (core/wire_path.h).
[[nodiscard]] core::Json storage_insights_json(const StorageInsights& report);

}  // namespace brisklane::insights
