/*
 * Finds large files that have gone unmodified for some days, and removes chosen ones. A scan
 * settles its roots, collects files, selects them by apparent size and age, sorts them, then
 * passes them through the path guard and the freed-size check. The minimum size is therefore
 * applied twice, to two different measures. Progress events and cancellation belong to the
 * registered part of the scan, which ends before that last check. Removal is a separate call that
 * hands its paths to the clean engine, or asks for a preview.
 */
#include "storage/large_files.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>

#include "core/app_paths.h"
#include "core/text.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"
#include "safety/path_guard.h"
#include "storage/ignored_folders.h"
#include "storage/scan_registry.h"

namespace brisklane::storage {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr auto kProgressInterval = std::chrono::milliseconds(16);
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    // The clock may come from the caller and step backwards; a negative span would become a huge
    // unsigned number, so it counts as 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Sends an event at most every 16 ms. The lock is held while sending so events leave in order;
// a sink that throws stops further events and never the scan.
class ProgressGate {
public:
    // Keeps references to the sink and the clock, so both must outlive the gate. `last_` begins at
    // the start time, so pass() sends nothing during the first 16 ms.
    ProgressGate(const LargeProgressSink& emit, const MonotonicNow& now, std::chrono::steady_clock::time_point start)
        : emit_(emit), now_(now), start_(start), last_(start)
    {
    }

    // Drops calls that come too soon instead of queueing them. With the start at 0 ms and calls at
    // 10, 17, 30 and 33 ms, events leave at 17 and 33: the interval runs from the last event sent,
    // not from a fixed grid.
    void pass(std::uint64_t scanned)
    {
        const std::lock_guard lock(mutex_);
        if (broken_)
            return;
        const auto now = now_();
        if (now - last_ < kProgressInterval)
            return;
        last_ = now;
        send(LargeProgress{scanned, milliseconds_between(start_, now)});
    }

    // Sends at once, without the interval test. It takes no lock itself because pass() calls it
    // with the mutex held, and locking a std::mutex twice on one thread is undefined; the scan
    // calls it directly only before and after the files are examined.
    void send(const LargeProgress& progress)
    {
        if (!emit_ || broken_)
            return;
        try {
            emit_(progress);
        } catch (...) {
            broken_ = true;
        }
    }

private:
    const LargeProgressSink& emit_;
    const MonotonicNow& now_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    std::mutex mutex_;
    bool broken_ = false;
};

std::vector<fs::path> requested_roots(const std::optional<std::vector<std::string>>& paths)
{
    std::vector<fs::path> roots;
    // An absent list is treated like an empty one. Either leaves no roots, which makes the scan
    // turn to the home folder.
    for (const std::string& text : paths.value_or(std::vector<std::string>{})) {
        if (core::is_blank(text))
            continue;
        fs::path root = core::expand_tilde(text);
        if (!root.empty())
            roots.push_back(std::move(root));
    }
    return roots;
}

std::int64_t wall_clock_seconds()
{
    // std::time reports failure as -1; 0 then stands in, and files modified after 1970 get age 0.
    const std::time_t now = std::time(nullptr);
    return now < 0 ? 0 : static_cast<std::int64_t>(now);
}

}  // namespace

void to_json(core::Json& out, const LargeProgress& p)
{
    out = core::Json{{"scanned", p.scanned}, {"elapsed_ms", p.elapsed_ms}};
}

bool is_scan_skip_name(std::string_view name) noexcept
{
    return std::ranges::any_of(kScanSkipDirNames, [name](std::string_view skip) { return core::equals_ascii_ci(name, skip); });
}

std::vector<fs::path> large_file_home_roots(const fs::path& home)
{
    std::vector<fs::path> roots = default_scan_roots(home);
    std::erase_if(roots, [](const fs::path& root) { return is_scan_skip_name(root.filename().native()); });
    return roots;
}

// 2^44 times 2^20 is 2^64, which would wrap to 0 and let files of every size through. The largest
// value still multiplied, 2^44 - 1, gives 2^64 - 2^20.
std::uint64_t large_min_size_bytes(std::uint64_t min_size_mb) noexcept
{
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 44;  // from here on the product no longer fits
    return min_size_mb >= kLimit ? kMax : min_size_mb * kMiB;
}

std::vector<LargeFile> select_large_files(const std::vector<CollectedFile>& collected, std::uint64_t min_size_bytes,
                                          std::uint64_t min_age_days, std::int64_t now_unix,
                                          const std::function<void()>& on_examined)
{
    std::vector<LargeFile> kept;
    for (const CollectedFile& file : collected) {
        if (on_examined)
            on_examined();
        std::optional<std::int64_t> modified;
        // A time beyond the signed range would turn negative in the cast and look extremely old.
        // It is left unknown instead, so its age is 0 and the file passes only when the minimum
        // age is 0.
        if (file.modified && *file.modified <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            modified = static_cast<std::int64_t>(*file.modified);
        if (file.size < min_size_bytes || age_in_days(modified, now_unix) < min_age_days)
            continue;
        kept.push_back(make_large_file(file.path, file.size, modified, now_unix));
    }
    // Sorted by apparent size. The later freed-size pass keeps this order, so a sparse file of 10
    // GB that occupies 2 GB still comes before a full one of 5 GB.
    std::ranges::stable_sort(kept, [](const LargeFile& a, const LargeFile& b) { return a.size > b.size; });
    return kept;
}

std::vector<LargeFile> filter_large_files(std::vector<LargeFile> files, std::uint64_t min_size_mb)
{
    // check_safe_path returns a value when it refuses. Refused rows must go before the sizing: a
    // hard-linked file whose other name was refused keeps that name, so removing the remaining
    // rows would not free its bytes.
    std::erase_if(files, [](const LargeFile& file) { return safety::check_safe_path(file.path).has_value(); });
    return size_by_freed_bytes(std::move(files), large_min_size_bytes(min_size_mb));
}

std::expected<std::vector<LargeFile>, std::string> scan_large_old_files(const LargeScanRequest& request)
{
    const MonotonicNow now = request.now ? request.now : MonotonicNow([] { return std::chrono::steady_clock::now(); });
    std::vector<fs::path> roots = requested_roots(request.paths);

    // Lives outside the block so that the result survives the unregistering. It starts as an empty
    // list, meaning no failure so far; an error stored here skips the collection but still reaches
    // the closing event.
    std::expected<std::vector<LargeFile>, std::string> sorted = std::vector<LargeFile>{};
    {
        // Must stay alive through collect_files, which watches this guard's cancel flag.
        const ScanGuard guard = register_scan(request.scan_id);
        const auto start = now();
        ProgressGate gate(request.emit, now, start);
        gate.send(LargeProgress{0, 0});
        const std::uint64_t min_bytes = large_min_size_bytes(request.min_size_mb);

        // Three cases: HOME with a value gives its entries, an empty HOME leaves the roots empty,
        // and a missing HOME is an error.
        if (roots.empty()) {
            // An empty HOME names no folder: nothing to search rather than the working folder.
            if (const auto home = core::home_env(); home && !home->empty())
                roots = large_file_home_roots(*home);
            else if (!home)
                sorted = std::unexpected(std::string(core::kHomeNotSetError));
        }
        if (sorted) {
            CollectOptions options;
            options.roots = roots;
            options.cancel = guard.flag();
            options.skip_names.assign(kScanSkipDirNames.begin(), kScanSkipDirNames.end());
            options.system_root = request.system_root;
            auto collected = collect_files(options);
            if (!collected) {
                sorted = std::unexpected(collected.error());
            } else {
                // Counts files as they are judged, which begins once the collection has finished;
                // no event is sent while files are still being collected.
                std::uint64_t examined = 0;
                sorted = select_large_files(*collected, min_bytes, request.min_age_days, wall_clock_seconds(),
                                            [&] { gate.pass(++examined); });
            }
        }
        // Sent after a failure too, and past the interval gate, so a listener gets an end event
        // even from a very short scan.
        gate.send(LargeProgress{0, milliseconds_between(start, now())});
    }  // a cancel from here on has no effect
    if (!sorted)
        return std::unexpected(sorted.error());

    // An exception from the safety pass becomes an error text here and does not reach the caller.
    try {
        return filter_large_files(std::move(*sorted), request.min_size_mb);
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    } catch (...) {
        return std::unexpected(std::string("unknown failure"));
    }
}

std::expected<core::Json, std::string> delete_large_files(const std::vector<std::string>& paths, bool dry_run)
{
    // Returns before the clean engine is called, so a dry run never starts a removal.
    if (dry_run)
        return safety::dry_run_preview(paths);
    const safety::CleanOutcome outcome = safety::clean_paths(paths, "large_files");
    if (outcome.message)
        return std::unexpected(*outcome.message);
    return core::Json::object();
}

}  // namespace brisklane::storage
