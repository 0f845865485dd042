/*
 * Builds the storage-insights report in one blocking call. get_storage_insights wraps
 * build_storage_insights, which registers the scan, passes its cancel flag to run and records the
 * duplicate groups once run has succeeded. Inside run the junk thread starts first, the walk and
 * the duplicate comparison follow on the calling thread, and only then is the junk result
 * collected. The list from the walk stays untouched to the end, because the large and stale rows
 * are drawn from it after the duplicates are done.
 */
#include "insights/insights.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "duplicates/duplicate_pipeline.h"
#include "duplicates/duplicates.h"
#include "safety/duplicate_registry.h"
#include "core/time_text.h"
#include "safety/protected_paths.h"
#include "storage/ignored_folders.h"
#include "storage/large_files.h"
#include "storage/scan_registry.h"

namespace brisklane::insights {
namespace {

using JunkResult = std::expected<std::vector<junk::JunkCategory>, std::string>;

constexpr std::string_view kHomeUnset = "HOME environment variable is not set";
// filter_large_files takes its minimum in MiB. Both byte limits divided by this are whole
// multiples, so nothing is lost: 52428800 gives 50 and 1048576 gives 1.
constexpr std::uint64_t kMiB = 1048576;

// An absent time stays absent instead of becoming 0, which would read as 1970 and make the file
// look decades old.
std::optional<std::int64_t> signed_time(const std::optional<std::uint64_t>& modified)
{
    if (!modified)
        return std::nullopt;
    return static_cast<std::int64_t>(*modified);
}

storage::LargeFile row_of(const storage::CollectedFile& file, std::int64_t reference_unix)
{
    return storage::make_large_file(file.path, file.size, signed_time(file.modified), reference_unix);
}

// The junk scan on a thread of its own. The run may end without waiting for it (a cancellation
// or a failure after the start); the thread then finishes on its own, since it reads the same
// cancel flag, and its result is dropped with the shared state.
std::future<JunkResult> start_junk_task(JunkScanner scan, junk::JunkScanOptions options)
{
    // The thread's closure holds the promise, the scanner and the options itself, so it needs
    // nothing from the caller's stack after run has returned. A future taken from a promise,
    // unlike one from std::async, does not wait in its destructor, which is what lets run leave
    // early.
    auto promise = std::make_shared<std::promise<JunkResult>>();
    auto future = promise->get_future();
    std::thread([promise, scan = std::move(scan), options = std::move(options)]() {
        // An exception that leaves a thread's function ends the whole process, so a throwing
        // scanner is turned into an error value that run can return.
        try {
            promise->set_value(scan(options));
        } catch (const std::exception& failure) {
            promise->set_value(std::unexpected("Junk scan task failed: " + std::string(failure.what())));
        } catch (...) {
            promise->set_value(std::unexpected(std::string("Junk scan task failed: unknown failure")));
        }
    }).detach();
    return future;
}

// Only files that can reach a size group are judged, as the duplicate search judges its own
// candidates; smaller ones would be dropped by the grouping anyway. The collection has left the
// user's protected folders out. While their list cannot be read every path counts as protected
// and the report would drop every group, so nothing is offered then.
std::vector<duplicates::DuplicateFile> duplicate_candidates(const std::vector<storage::CollectedFile>& files)
{
    std::vector<duplicates::DuplicateFile> candidates;
    if (!safety::user_protected_paths())
        return candidates;
    duplicates::SkippedFileTest skipped;
    // The size test stands first, so the path test runs only for files of at least 65536 bytes.
    for (const storage::CollectedFile& file : files)
        if (file.size >= kSmallestDuplicateBytes && !skipped(file.path))
            candidates.push_back(duplicates::candidate_of(file));
    return candidates;
}

// The steps of one run in their fixed order. A check of the flag follows each slow step, so
// whatever was gathered while the flag went up is thrown away instead of reported.
std::expected<StorageInsights, std::string> run(const InsightsRequest& request, const storage::CancelFlag& cancel,
                                                InsightsProgressEmitter& events)
{
    const auto cancelled = [&cancel] { return storage::is_cancelled(*cancel); };
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return std::unexpected(std::string(kHomeUnset));
    const std::vector<std::filesystem::path> roots = storage::default_scan_roots(home);
    // Checked ahead of the first event and of the thread, so a run cancelled this early sends
    // nothing and starts no junk scan.
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));

    events.phase(kPhaseDuplicates);
    std::future<JunkResult> junk_task = start_junk_task(
        request.scan_junk ? request.scan_junk : JunkScanner([](const junk::JunkScanOptions& o) { return junk::scan_junk(o); }),
        junk::JunkScanOptions{.installer_age_days = kInstallerAgeDays,
                              .include_language_packs = false,
                              .cancel = cancel,
                              .applications_root = request.applications_root});

    storage::CollectOptions collect;
    collect.roots = roots;
    collect.cancel = cancel;
    collect.skip_names.assign(storage::kScanSkipDirNames.begin(), storage::kScanSkipDirNames.end());
    collect.git_aware = false;
    auto files = storage::collect_files(collect);
    if (!files)
        return std::unexpected(files.error());
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));
    // Taken once, so that large and stale rows get their ages against the same instant. A clock
    // set before 1970 counts as 0.
    const std::int64_t reference = std::max<std::int64_t>(core::unix_seconds_now(), 0);

    std::vector<duplicates::DuplicateFile> candidates = duplicate_candidates(*files);
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));
    // Files of different sizes cannot be equal, so bucketing by size leaves only files of one size
    // to be compared with each other.
    duplicates::SizeBuckets buckets = duplicates::group_files_by_size(std::move(candidates), kSmallestDuplicateBytes);
    // Two paths to one file (a hard link, a bind mount) are one copy, never a pair.
    duplicates::drop_same_file_aliases(buckets);
    duplicates::PipelineResult compared = duplicates::run_duplicate_pipeline(
        std::move(buckets),
        duplicates::PipelineOptions{.cancel = cancel,
                                    .sample_limit = kSampledAboveBytes,
                                    .progress = [&events](std::uint64_t done, std::uint64_t total) {
                                        events.duplicates_progress(done, total);
                                    }});
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));

    events.phase(kPhaseJunk);
    // The thread has been at work since the duplicates phase, so this waits only for what is left
    // of its scan. A future gives its value once; a second get() would be an error.
    JunkResult categories = junk_task.get();
    if (!categories)
        return std::unexpected(categories.error());
    std::vector<junk::JunkCategory> removable = junk::retain_removable_items(std::move(*categories));
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));

    events.phase(kPhaseLarge);
    std::vector<storage::LargeFile> large = large_file_rows(*files, reference);
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));

    events.phase(kPhaseStale);
    std::vector<storage::LargeFile> stale = stale_file_rows(*files, reference);
    if (cancelled())
        return std::unexpected(std::string(storage::kScanCancelled));

    events.phase(kPhaseAggregating);
    StorageInsights report = aggregate_insights(std::move(compared.groups), removable, std::move(large), std::move(stale));
    // Only compared.groups was moved from above, so this count can still be read.
    // aggregate_insights has no parameter for it.
    report.duplicate_unread_files = compared.unread_files;
    // A cancellation after this event still turns the run into an error in build_storage_insights,
    // so the event alone does not promise a report.
    events.phase(kPhaseDone);
    return report;
}

}  // namespace

std::vector<storage::LargeFile> large_file_rows(const std::vector<storage::CollectedFile>& files, std::int64_t reference_unix)
{
    std::vector<storage::LargeFile> rows;
    for (const storage::CollectedFile& file : files)
        if (file.size >= kSmallestLargeFileBytes)
            rows.push_back(row_of(file, reference_unix));
    std::ranges::stable_sort(rows, [](const storage::LargeFile& a, const storage::LargeFile& b) { return a.size > b.size; });
    return storage::filter_large_files(std::move(rows), kSmallestLargeFileBytes / kMiB);
}

std::vector<storage::LargeFile> stale_file_rows(const std::vector<storage::CollectedFile>& files, std::int64_t reference_unix)
{
    std::vector<storage::LargeFile> rows;
    for (const storage::CollectedFile& file : files) {
        // A file of unknown age cannot be shown to be stale, so it is left out. The dereference
        // below relies on this test.
        if (file.size < kSmallestStaleFileBytes || !file.modified)
            continue;
        const std::optional<std::int64_t> modified = signed_time(file.modified);
        // A time at or after the reference is refused before the subtraction. With a reference of
        // 1000000000, a file modified at 992224000 is exactly 7776000 seconds old and stays; one
        // modified a second later goes.
        if (*modified >= reference_unix || reference_unix - *modified < kStaleAfterSeconds)
            continue;
        rows.push_back(row_of(file, reference_unix));
    }
    return storage::filter_large_files(std::move(rows), kSmallestStaleFileBytes / kMiB);
}

std::expected<StorageInsights, std::string> build_storage_insights(const InsightsRequest& request)
{
    const auto start = InsightsProgressEmitter::Clock::now();
    // The optional lets the guard be released by hand below, while an exception from run still
    // releases it through the destructor.
    std::optional<storage::ScanGuard> guard(storage::register_scan(request.scan_id));
    // A copy of the flag, because it is read again after the guard is gone.
    const storage::CancelFlag cancel = guard->flag();
    InsightsProgressEmitter events(request.emit, start);
    auto report = run(request, cancel, events);
    guard.reset();  // unregistered on every way out, before the registry sees the groups
    if (!report)
        return report;
    // run does not look at the flag again after its stale phase. Without this check a cancellation
    // during aggregation would still replace the recorded groups.
    if (storage::is_cancelled(*cancel))
        return std::unexpected(std::string(storage::kScanCancelled));
    // Built from the report's own list, which aggregate_insights has already filtered and capped,
    // so a group cut from the report is not recorded.
    safety::record_compared_groups(safety::DuplicateGroupSource::StorageInsights,
                                   duplicates::registered_groups(report->duplicate_groups));
    return report;
}

std::expected<core::Json, std::string> get_storage_insights(const InsightsRequest& request)
{
    auto report = build_storage_insights(request);
    if (!report)
        return std::unexpected(report.error());
    return storage_insights_json(*report);
}

}  // namespace brisklane::insights
