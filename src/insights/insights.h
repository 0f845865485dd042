#pragma once  // src/insights/insights.h: one storage-insights run over the home folder
//
// A run walks the home folder once and feeds three analyses from that one list (duplicates, large
// files, stale files) while the junk scan runs beside it on a thread of its own. It reports five
// numbered phases and "done", checks its cancel flag between phases, and when it succeeds records
// the groups it reports in the duplicate-group registry, so that deleting from the report always
// keeps one copy of each group.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "duplicates/duplicate_records.h"
#include "insights/insights_progress.h"
#include "insights/insights_report.h"
#include "junk/junk_scan.h"
#include "storage/file_collector.h"
#include "storage/large_file.h"

namespace brisklane::insights {

// Fixed values of a run, in bytes unless named otherwise.
inline constexpr std::uint64_t kSmallestDuplicateBytes = 65536;
inline constexpr std::uint64_t kSampledAboveBytes = 67108864;  // larger files are compared by samples
inline constexpr std::uint64_t kSmallestLargeFileBytes = 52428800;
inline constexpr std::uint64_t kSmallestStaleFileBytes = 1048576;
inline constexpr std::int64_t kStaleAfterSeconds = 7776000;  // 90 days
inline constexpr std::uint64_t kInstallerAgeDays = 30;

using JunkScanner = std::function<std::expected<std::vector<junk::JunkCategory>, std::string>(const junk::JunkScanOptions&)>;

struct InsightsRequest {
    std::optional<std::string> scan_id;  // none: only the end of the application can cancel the run
    InsightsProgressSink emit;           // may be empty
    std::filesystem::path applications_root = junk::kApplicationsRoot;
    JunkScanner scan_junk;  // empty: junk::scan_junk; tests put one that fails or throws
};

// The large-file rows among `files` (at least kSmallestLargeFileBytes long), largest first, equal
// sizes in collected order; ages against `reference_unix`. Then the Large Files view's safety
// pass (storage::filter_large_files): rows the path guard refuses go, the rest are sized by what
// removing them frees and kept while their file frees at least kSmallestLargeFileBytes.
// Blocking.
[[nodiscard]] std::vector<storage::LargeFile> large_file_rows(const std::vector<storage::CollectedFile>& files,
                                                              std::int64_t reference_unix);

// The stale rows among `files` in collected order: at least kSmallestStaleFileBytes long, with a
// known time at least kStaleAfterSeconds before `reference_unix`, then passed through the same
// safety pass as the large-file rows (the minimum kSmallestStaleFileBytes). Blocking.
[[nodiscard]] std::vector<storage::LargeFile> stale_file_rows(const std::vector<storage::CollectedFile>& files,
                                                              std::int64_t reference_unix);

// The run. Fails with "HOME environment variable is not set" before any event, with
// "SCAN_CANCELLED" once the run's flag is up at one of its checks, with "Junk scan task failed:
// {}" when the junk task threw, or with the junk scan's own error. Only a run that succeeded with
// its flag down records its groups (or removes the insights entry when it found none). The scan
// identifier is registered from the start to the end of the run, however it ends. Blocking.
[[nodiscard]] std::expected<StorageInsights, std::string> build_storage_insights(const InsightsRequest& request);

// get_storage_insights: the run, in the reply's JSON form (storage_insights_json).
[[nodiscard]] std::expected<core::Json, std::string> get_storage_insights(const InsightsRequest& request);

}  // namespace brisklane::insights
