/*
 * Runs a duplicate scan from the requested roots to the JSON reply. The crawl yields candidates,
 * which are grouped by size, reduced to one path per file and handed to the hashing pipeline; the
 * resulting groups are filtered for protected paths, recorded in the safety registry and returned.
 * One cancel flag, owned by the scan's guard, is passed down through the stages and read again
 * between them. Progress goes to the caller's sink as crawling, hashing and done events, while
 * timing lines go to an optional log.
 */
#include "duplicates/duplicates.h"

#include <fmt/format.h>

#include <utility>

#include "core/app_paths.h"
#include "core/text.h"
#include "duplicates/same_file.h"
#include "storage/file_category.h"
#include "storage/file_collector.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used for both the crawl and the size grouping, so the grouping turns away no file the crawl
// kept.
constexpr std::uint64_t kMinimumCandidateBytes = 4096;
constexpr auto kHashEventInterval = std::chrono::milliseconds(125);

double seconds_since(Clock::time_point start)
{
    const auto elapsed = Clock::now() - start;
    return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
}

std::uint64_t whole_ms(Clock::time_point from, Clock::time_point to)
{
    // The test for a reversed pair comes first because a negative count cast to unsigned would
    // become a huge duration. Fractions are cut off: 1999.9 ms gives 1999.
    return to < from ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// A root as a quoted, escaped text, as the log lines show their list of roots.
std::string quoted(const fs::path& root)
{
    std::string out = "\"";
    // Iterates over bytes. Those of 0x80 and above pass through unchanged, so characters of
    // several bytes stay whole.
    for (const char c : core::lossy_utf8(root.native())) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                out += c;
        }
    }
    return out + "\"";
}

std::string root_list(const std::vector<fs::path>& roots)
{
    std::string out = "[";
    for (std::size_t i = 0; i < roots.size(); ++i)
        out += (i == 0 ? "" : ", ") + quoted(roots[i]);
    return out + "]";
}

void write_line(std::ostream* log, const std::string& line)
{
    // Each line is flushed at once, so the log can be followed while a long scan is still running.
    if (log != nullptr)
        *log << line << '\n' << std::flush;
}

std::size_t file_count(const SizeBuckets& buckets)
{
    std::size_t count = 0;
    for (const auto& bucket : buckets)
        count += bucket.files.size();
    return count;
}

core::Json scan_reply(core::Json groups, std::uint64_t unread_files)
{
    return core::Json{{"groups", std::move(groups)}, {"unread_files", unread_files}};
}

void emit(const DupProgressSink& sink, DupProgress progress)
{
    // An empty sink means nobody listens; testing it here spares the callers the check.
    if (sink)
        sink(progress);
}

// The count and the list differ on purpose: files of 100, 4096 and 9000 bytes with a minimum of
// 4096 give `files` 3 and `kept` 2. The log reports the full count.
struct Crawl {
    std::size_t files = 0;  // every candidate found
    std::vector<DuplicateFile> kept;  // those of at least the minimum size
};

// The candidates of collect_dup_candidates, but records only for those of at least `min_size`
// bytes: the content scan never compares smaller files, which are most files of most trees.
std::expected<Crawl, std::string> crawl(const std::vector<fs::path>& roots, bool skip_dev_dirs,
                                        const storage::CancelFlag& cancel, std::uint64_t min_size)
{
    storage::CollectOptions options;
    options.roots = roots;
    options.cancel = cancel;
    // candidate_of derives tracked_git_asset from the git state of each collected file.
    options.git_aware = true;
    if (skip_dev_dirs)
        options.skip_names.assign(kDevDirSkipNames.begin(), kDevDirSkipNames.end());
    auto collected = storage::collect_files(options);
    if (!collected)
        return std::unexpected(collected.error());
    // The collector already walks nested roots once and leaves the user's protected folders out.
    Crawl out;
    // One tester serves the whole loop because it remembers the last folder; a new one per file
    // would repeat the folder test each time.
    SkippedFileTest skipped;
    for (auto& file : *collected) {
        if (skipped(file.path))
            continue;
        ++out.files;
        if (file.size >= min_size)
            out.kept.push_back(candidate_of(std::move(file)));
    }
    return out;
}

}  // namespace

void to_json(core::Json& out, const DupProgress& progress)
{
    out = core::Json{{"phase", progress.phase},
                     {"label", progress.label},
                     {"done", progress.done},
                     {"total", progress.total},
                     {"elapsed_ms", progress.elapsed_ms}};
}

DuplicateFile candidate_of(storage::CollectedFile file)
{
    const std::string_view path = file.path;
    // The view points into file.path, so the name must be copied out before the path is moved
    // below. "/a/b/x.txt" gives "x.txt"; a path without a slash is its own name.
    const std::size_t slash = path.find_last_of('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return DuplicateFile{
        .path = std::move(file.path),
        .name = std::move(name),
        .size = file.size,
        .modified = file.modified ? std::optional(static_cast<std::int64_t>(*file.modified)) : std::nullopt,
        .tracked_git_asset = file.git_state == storage::GitState::NotIgnored,
        .reclaimable = std::nullopt,
        .device = file.device,
        .inode = file.inode,
    };
}

// Every fragment and prefix that is_skipped_file looks for ends with "/", so a match lies within
// the folder part; on a large tree testing each file would cost as much as the walk. A name that
// is not UTF-8 makes the whole path so, which that test never skips.
bool SkippedFileTest::operator()(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (storage::is_finder_metadata_file(name))
        return true;
    // The folder keeps its closing slash: "/a/b/x.txt" gives "/a/b/".
    const std::string_view folder = path.substr(0, path.size() - name.size());
    // The verdict is worked out again only when the folder changes, so files of one folder
    // arriving in a row share a single test.
    if (folder != folder_) {
        folder_.assign(folder);
        folder_skipped_ = storage::is_skipped_file(folder_, "");
    }
    return folder_skipped_ && core::is_valid_utf8(name);
}

std::expected<std::vector<DuplicateFile>, std::string> collect_dup_candidates(const std::vector<fs::path>& roots,
                                                                              bool skip_dev_dirs,
                                                                              const storage::CancelFlag& cancel)
{
    // A minimum of 0 keeps a record of every candidate, empty files included.
    auto found = crawl(roots, skip_dev_dirs, cancel, 0);
    if (!found)
        return std::unexpected(found.error());
    return std::move(found->kept);
}

std::size_t drop_same_file_aliases(SizeBuckets& buckets)
{
    std::size_t dropped = 0;
    // Paths to one file have one size and so share a bucket, which makes looking within each
    // bucket enough. Deleting one of two hard links frees nothing, so they must not be reported as
    // copies.
    for (auto& bucket : buckets)
        dropped += keep_one_path_per_file(bucket.files);
    // Restores the rule that a bucket holds at least two files: one that held only two links to
    // the same file is down to a single path and has nothing to be compared with.
    std::erase_if(buckets, [](const SizeBucket& b) { return b.files.size() < 2; });
    return dropped;
}

std::expected<ContentScanResult, std::string> find_content_duplicates(const ContentScanRequest& request)
{
    const auto scan_start = Clock::now();
    auto candidates = crawl(request.roots, request.skip_dev_dirs, request.cancel, kMinimumCandidateBytes);
    if (!candidates)
        return std::unexpected(candidates.error());
    const std::size_t crawled = candidates->files;
    write_line(request.log, fmt::format("[dup-scan] crawl: {} files under {} (skip_dev_dirs={}) in {:.2f}s", crawled,
                                        root_list(request.roots), request.skip_dev_dirs, seconds_since(scan_start)));
    // Without a flag the scan cannot be cancelled. The flag is read anew at each call, so the
    // answer may change between the crawl and the end.
    const auto is_cancelled = [&request] { return request.cancel && storage::is_cancelled(*request.cancel); };
    // A cancel during the crawl ends here, before any file is hashed.
    if (is_cancelled())
        return ContentScanResult{.groups = {}, .cancelled = true};

    const auto grouping_start = Clock::now();
    SizeBuckets buckets = group_files_by_size(std::move(candidates->kept), kMinimumCandidateBytes);
    const std::size_t aliases = drop_same_file_aliases(buckets);
    // Counted now because the buckets are moved into the pipeline before the last log line needs
    // the number.
    const std::size_t bucketed = file_count(buckets);
    write_line(request.log,
               fmt::format("[dup-scan] size-group: {} candidate files in {} same-size buckets (of {} crawled; {} hard-link "
                           "aliases skipped) in {:.3f}s",
                           bucketed, buckets.size(), crawled, aliases, seconds_since(grouping_start)));

    const auto hashing_start = Clock::now();
    // With no sample limit, every surviving file is hashed whole and the groups come back
    // verified.
    auto found = run_duplicate_pipeline(std::move(buckets), PipelineOptions{.cancel = request.cancel,
                                                                            .sample_limit = std::nullopt,
                                                                            .progress = request.progress});
    write_line(request.log, fmt::format("[dup-scan] hash+group: {} duplicate groups from {} candidates in {:.2f}s (total scan {:.2f}s)",
                                        found.groups.size(), bucketed, seconds_since(hashing_start), seconds_since(scan_start)));
    // The flag is read once more after hashing: when it is set, the groups may be only those built
    // before the stop, unfiltered and unsorted.
    return ContentScanResult{.groups = std::move(found.groups), .cancelled = is_cancelled(), .unread_files = found.unread_files};
}

// last_event_ is set by calling now_, so now_ must be declared before it in the class: members are
// initialised in declaration order. Starting from the present holds back the first event for one
// interval.
HashProgressReporter::HashProgressReporter(DupProgressSink sink, Clock::time_point scan_start, Now now)
    : sink_(std::move(sink)), scan_start_(scan_start), now_(std::move(now)), last_event_(now_())
{
}

void HashProgressReporter::report(std::uint64_t done, std::uint64_t total)
{
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    // Counts from 0 ms with reports at 100, 130, 200 and 255 ms: those at 130 and 255 are sent,
    // the others dropped. A report with `done` equal to `total` skips the wait, so the closing
    // count is not lost.
    if (done != total && now - last_event_ < kHashEventInterval)
        return;
    emit(sink_, DupProgress{.phase = "hashing", .label = "Hashing candidate files\u2026", .done = done, .total = total,
                            .elapsed_ms = whole_ms(scan_start_, now_())});
    // Stores the time read on entry, so time spent waiting for the lock or in the sink counts
    // towards the next interval.
    last_event_ = now;
}

std::expected<core::Json, std::string> scan_duplicates(const ScanDuplicatesRequest& request)
{
    std::vector<fs::path> roots = core::expand_scan_roots(request.paths);
    std::erase_if(roots, [](const fs::path& root) { return root.empty(); });
    // Registered before the first event, so a listener can cancel by scan_id as soon as it hears
    // of the scan. The guard stays in scope to the end because its flag is read again after
    // filtering.
    const storage::ScanGuard guard = storage::register_scan(request.scan_id);
    const auto start = Clock::now();
    emit(request.emit, DupProgress{.phase = "crawling", .label = "Scanning files\u2026", .done = 0, .total = 0, .elapsed_ms = 0});
    HashProgressReporter reporter(request.emit, start);

    std::vector<DuplicateGroup> groups;
    std::uint64_t unread_files = 0;
    // With no usable root the crawl is skipped, and the reply is an empty list rather than an
    // error.
    if (!roots.empty()) {
        auto found = find_content_duplicates(ContentScanRequest{
            .roots = roots,
            .skip_dev_dirs = request.skip_dev_dirs,
            .cancel = guard.flag(),
            .progress = [&reporter](std::uint64_t done, std::uint64_t total) { reporter.report(done, total); },
            .log = request.log,
        });
        if (!found)
            return std::unexpected(found.error());
        groups = std::move(found->groups);
        unread_files = found->unread_files;
    }
    // Sent after a cancelled scan or one without roots too, but not after a failed crawl, which
    // has already returned its error. Filtering and recording follow it.
    emit(request.emit, DupProgress{.phase = "done", .label = "Done", .done = 0, .total = 0, .elapsed_ms = whole_ms(start, Clock::now())});

    groups = drop_protected_duplicates(std::move(groups));
    // Tested after the filter, whose disk reads take time, so a late cancel still counts. A
    // cancelled scan records nothing and returns no partial groups.
    if (guard.cancelled())
        return scan_reply(core::Json::array(), 0);
    // The registry receives the same filtered groups as the reply, and receives them first, so a
    // caller holding the reply can refer to groups already on record.
    safety::record_compared_groups(safety::DuplicateGroupSource::ContentDuplicates, registered_groups(groups));
    return scan_reply(duplicate_groups_json(groups), unread_files);
}

}  // namespace brisklane::duplicates
