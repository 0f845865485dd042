/*
 * Finds look-alike pictures and videos under a set of folders, from the folder walk to the
 * recorded groups. Both scans run through one template, to which a small policy type supplies the
 * candidate test, the fingerprint step and the grouping. Paths are collected, filtered and
 * fingerprinted on TBB workers; the entries are then grouped on the calling thread, stripped of
 * protected files and recorded. The workers share a cancel flag, a counter of finished files and
 * the progress reporter's lock. The flag is read again between stages, so a cancelled scan stops
 * early and records nothing.
 */
#include "media/similar_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

#include <tbb/parallel_for.h>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "media/image_decoders.h"
#include "media/media_file.h"
#include "duplicates/same_file.h"
#include "media/system_converter.h"
#include "safety/duplicate_registry.h"
#include "safety/path_guard.h"
#include "storage/file_category.h"
#include "storage/file_collector.h"
#include "storage/freed_bytes.h"
#include "storage/scan_registry.h"

namespace brisklane::media {

void to_json(nlohmann::ordered_json& out, const SimilarProgress& p)
{
    out = {{"kind", p.kind},   {"phase", p.phase},       {"label", p.label},
           {"done", p.done},   {"total", p.total},       {"elapsed_ms", p.elapsed_ms}};
}

const std::vector<std::string>& similar_scan_skip_names()
{
    // Built once, on the first call, and then shared: callers get a reference that stays valid for
    // later scans.
    static const std::vector<std::string> names = {
        ".git", ".svn", ".hg", "node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", "bower_components", "target",
        "build", "dist", ".gradle", "DerivedData", ".cargo", ".rustup", ".npm", ".yarn", ".pnpm-store", ".gem", ".m2",
        ".cocoapods", "__pycache__", ".venv", "venv", ".tox", ".conda", ".gradle-cache", ".docker", ".colima", ".lima",
        ".vagrant.d", "Caches", ".cache", ".Trash", "CloudStorage", "Photos Library.photoslibrary",
        "Photos Library.migratedphotolibrary"};
    return names;
}

namespace {

// The result is a view into `path`, so it must not outlive it. "/a/b.jpg" gives "b.jpg", a path
// without a slash comes back whole, and one ending in a slash gives an empty name.
std::string_view file_name_of(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_image_candidate(std::string_view path, std::uint64_t size)
{
    // Entries are compared with a lowercased extension, so they must be lower case and without the
    // dot. Keep the array size equal to the number of entries: a spare slot would be an empty
    // string and match an empty extension.
    static constexpr std::array<std::string_view, 14> extensions = {"jpg",  "jpe",  "png",  "gif",  "bmp",  "tif",  "ico",
                                                                    "jpeg", "jfif", "tiff", "webp", "heic", "heif", "avif"};
    const std::string extension = lowercase_extension(file_name_of(path));
    // The limit is inclusive: a jpg of 102400 bytes passes and one of 102399 does not. The skip
    // test runs last, only for files that passed size and extension.
    return size >= 102400 && std::find(extensions.begin(), extensions.end(), extension) != extensions.end()
           && !storage::is_skipped_file(path, file_name_of(path));
}

bool is_video_candidate(std::string_view path, std::uint64_t size)
{
    return size >= 1048576 && is_video_file(file_name_of(path)) && !storage::is_skipped_file(path, file_name_of(path));
}

std::optional<SimilarImageEntry> load_image_for_fingerprint(const std::filesystem::path& path)
{
    // Both decoders are wrapped in lambdas so that the second one runs only when the first gives
    // no picture.
    const auto built_in = [&] { return decode_image_file(path); };
    const auto system = [&] { return convert_with_system(path); };
    const bool system_first = needs_system_decoder(path.filename().string());
    auto picture = system_first ? system() : built_in();
    if (!picture)
        picture = system_first ? built_in() : system();
    if (!picture)
        return std::nullopt;
    // A picture that decodes but gets no fingerprint is final: the other decoder is not tried for
    // it.
    const auto print = image_fingerprint(*picture);
    if (!print)
        return std::nullopt;
    auto record = media_file_record(path);
    if (!record)
        return std::nullopt;
    // The entry carries the path as the scan passed it in, because the protection check, the
    // freed-space query and the registry all work from this string later.
    record->path = path.string();
    return SimilarImageEntry{std::move(*record), *print};
}

namespace {

// What removing the similar files frees: a file that keeps another name (a hard link the scan
// left out as the same picture, or one outside the scanned folders) frees nothing, and a file
// whose status cannot be read counts its listed size.
template <class File>
std::uint64_t wasted_space_of(const std::vector<File>& similar, const std::vector<storage::FreedShare>& shares)
{
    std::uint64_t total = 0;
    // `shares` is read by index, so it must hold one element for each similar file, in the same
    // order.
    for (std::size_t i = 0; i < similar.size(); ++i)
        total = core::saturating_add(total, shares[i].bytes.value_or(similar[i].size));
    return total;
}

}  // namespace

// Rebuilds each group from the files that pass the path check, original first. If the original is
// protected and A and B are not, A becomes the original and B stays similar; if only A is left,
// the group goes.
template <class File>
std::vector<SimilarGroupOf<File>> drop_protected_similar(std::vector<SimilarGroupOf<File>> groups)
{
    std::vector<SimilarGroupOf<File>> kept;
    for (auto& group : groups) {
        std::vector<File> files;
        // A value from check_safe_path means the file is refused. Only accepted files are moved
        // out, in the order they are offered, which decides who becomes the original.
        const auto keep = [&](File& file) {
            if (!safety::check_safe_path(file.path))
                files.push_back(std::move(file));
        };
        keep(group.original);
        for (auto& file : group.similar)
            keep(file);
        if (files.size() < 2)
            continue;
        SimilarGroupOf<File> survivor{std::move(files.front()), {}, 0};
        std::vector<std::string> paths;
        // Paths and similar files are appended together, which keeps the shares lined up with the
        // files. The path is copied before the move empties the file.
        for (std::size_t i = 1; i < files.size(); ++i) {
            paths.push_back(files[i].path);
            survivor.similar.push_back(std::move(files[i]));
        }
        survivor.wasted_space = wasted_space_of(survivor.similar, storage::freed_by_removing(paths));
        kept.push_back(std::move(survivor));
    }
    // The waste was recomputed above, so the order made by the grouping may no longer hold.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.wasted_space > b.wasted_space; });
    return kept;
}
// The template's body is visible only here, so each file type used from another source file needs
// its own instantiation.
template std::vector<SimilarGroup> drop_protected_similar(std::vector<SimilarGroup>);
template std::vector<SimilarVideoGroup> drop_protected_similar(std::vector<SimilarVideoGroup>);

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start)
{
    const auto elapsed = Clock::now() - start;
    // A negative span would turn into a huge number when cast to unsigned, so it counts as 0.
    // Parts of a millisecond are cut off.
    return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// What differs between the two scans.
struct ImageScan {
    static constexpr const char* kind = "images";
    static constexpr const char* crawling = "Finding images…";
    static constexpr const char* hashing = "Fingerprinting images…";
    static constexpr const char* failure = "Image hashing failed: ";
    static bool candidate(const storage::CollectedFile& f) { return is_image_candidate(f.path, f.size); }
    static std::optional<SimilarImageEntry> fingerprint(const std::string& path) { return load_image_for_fingerprint(path); }
    static auto group(std::vector<SimilarImageEntry> entries, std::uint32_t t) { return group_similar_images(std::move(entries), t); }
};
struct VideoScan {
    static constexpr const char* kind = "videos";
    static constexpr const char* crawling = "Finding videos…";
    static constexpr const char* hashing = "Fingerprinting videos…";
    static constexpr const char* failure = "Video signaturing failed: ";
    static bool candidate(const storage::CollectedFile& f) { return is_video_candidate(f.path, f.size); }
    static std::optional<VideoFingerprint> fingerprint(const std::string& path) { return video_fingerprint(path); }
    static auto group(std::vector<VideoFingerprint> entries, std::uint32_t t) { return group_similar_videos(std::move(entries), t); }
};

// One running scan's events: the first and the last "hashing" event always go out, the ones
// between at most every 125 ms.
class ProgressReporter {
public:
    // The request is kept by reference and must outlive the reporter. `last_` copies `start_`,
    // which works because `start_` is declared before it.
    ProgressReporter(const SimilarScanRequest& request, const char* kind, const char* hashing_label)
        : request_(request), kind_(kind), hashing_label_(hashing_label), start_(Clock::now()), last_(start_)
    {
    }
    // Takes no lock itself. Worker events come through hashing(), which holds the mutex; the
    // crawling and done events are sent while no worker runs, so one scan's callbacks do not
    // overlap.
    void emit(const char* phase, const char* label, std::uint64_t done, std::uint64_t total, bool at_start = false) const
    {
        if (request_.on_progress)
            request_.on_progress({kind_, phase, label, done, total, at_start ? 0 : millis_since(start_)});
    }
    void hashing(std::uint64_t done, std::uint64_t total)
    {
        const auto now = Clock::now();
        const std::lock_guard lock(mutex_);
        // With the last event at 1000 ms, one at 1100 ms is dropped and one at 1125 ms goes out.
        // `now` is read before the lock, so it can be older than `last_`; the negative difference
        // is dropped too.
        if (done != 0 && done != total && now - last_ < std::chrono::milliseconds(125))
            return;
        last_ = now;
        // The callback runs with the lock held, so a slow one delays the workers that report.
        emit("hashing", hashing_label_, done, total);
    }
    void done() const { emit("done", "Done", 0, 0); }

private:
    const SimilarScanRequest& request_;
    const char* kind_;
    const char* hashing_label_;
    Clock::time_point start_;
    std::mutex mutex_;
    Clock::time_point last_;
};

template <class Scan, class Entry>
std::vector<Entry> fingerprint_all(const std::vector<std::string>& candidates, const storage::CancelFlag& cancel,
                                   ProgressReporter& progress)
{
    // Each task writes only its own slot, so no lock is needed. The entries also keep the
    // candidates' order whatever the thread timing, which keeps the order of equal-sized files
    // repeatable in the stable sort of the grouping.
    std::vector<std::optional<Entry>> slots(candidates.size());
    std::atomic<std::uint64_t> finished{0};
    tbb::parallel_for(std::size_t{0}, candidates.size(), [&](std::size_t i) {
        if (storage::is_cancelled(*cancel))
            return;
        slots[i] = Scan::fingerprint(candidates[i]);
        // fetch_add returns the old value, hence the + 1. Files without a fingerprint count too,
        // so three candidates give 1, 2 and 3, and the total is reached by exactly one worker.
        const std::uint64_t done = finished.fetch_add(1) + 1;
        // Checked again because a cancel can arrive while the file is being decoded.
        if (!storage::is_cancelled(*cancel))
            progress.hashing(done, candidates.size());
    });
    std::vector<Entry> entries;
    for (auto& slot : slots)
        if (slot)
            entries.push_back(std::move(*slot));
    return entries;
}

// The groups as the registry keeps them: each member with the identity it has now, right after
// it was compared, so a file replaced before its removal no longer counts as a kept copy.
template <class File>
std::vector<safety::RegisteredGroup> compared_groups(const std::vector<SimilarGroupOf<File>>& groups)
{
    std::vector<safety::RegisteredGroup> registered;
    for (const auto& group : groups) {
        safety::RegisteredGroup entry;
        entry.members.push_back({group.original.path, safety::check_path(group.original.path)});
        for (const auto& file : group.similar)
            entry.members.push_back({file.path, safety::check_path(file.path)});
        registered.push_back(std::move(entry));
    }
    return registered;
}

// A failed collection leaves the candidates empty and ends in no groups, not in an error. The done
// event goes out and the guard is released on success, cancel and caught failure alike, before the
// protection check. The flag is still read after that release, so `cancel` must stay valid without
// the guard. A fingerprinting failure is reported even if the scan was also cancelled.
template <class Scan, class Entry>
auto run_similar_scan(const SimilarScanRequest& request)
    -> std::expected<decltype(Scan::group(std::vector<Entry>{}, 0)), std::string>
{
    using Groups = decltype(Scan::group(std::vector<Entry>{}, 0));
    const std::uint32_t t = similarity_threshold(request.threshold);
    const auto roots = core::expand_scan_roots(request.paths);
    std::optional<storage::ScanGuard> guard(storage::register_scan(request.scan_id));
    const storage::CancelFlag cancel = guard->flag();
    ProgressReporter progress(request, Scan::kind, Scan::hashing);
    progress.emit("crawling", Scan::crawling, 0, 0, true);

    auto collected = storage::collect_files({roots, cancel, similar_scan_skip_names(), request.system_root});
    std::vector<std::string> candidates;
    if (collected) {
        std::erase_if(*collected, [](const storage::CollectedFile& file) { return !Scan::candidate(file); });
        // A picture reached by two paths (hard links, a bind mount) would match itself perfectly.
        duplicates::keep_one_path_per_file(*collected);
        for (auto& file : *collected)
            candidates.push_back(std::move(file.path));
    }

    Groups groups;
    std::optional<std::string> failure;
    if (!storage::is_cancelled(*cancel)) {
        // Sent before any file is read; with no candidates it is the only hashing event.
        progress.hashing(0, candidates.size());
        // parallel_for rethrows a worker's exception on this thread, so one handler covers both
        // fingerprinting and grouping.
        try {
            auto entries = fingerprint_all<Scan, Entry>(candidates, cancel, progress);
            // After a cancel the entries are only part of the candidates, so they are not grouped.
            if (!storage::is_cancelled(*cancel))
                groups = Scan::group(std::move(entries), t);
        } catch (const std::exception& error) {
            failure = Scan::failure + std::string(error.what());
        }
    }
    progress.done();
    guard.reset();
    if (failure)
        return std::unexpected(*failure);
    if (storage::is_cancelled(*cancel))
        return Groups{};

    groups = drop_protected_similar(std::move(groups));
    if (!storage::is_cancelled(*cancel))
        safety::record_compared_groups(safety::DuplicateGroupSource::SimilarMedia, compared_groups(groups));
    return groups;
}

}  // namespace

// The entry type named here must be the one the policy's fingerprint step yields, since the slots
// are optionals of it.
std::expected<std::vector<SimilarGroup>, std::string> scan_similar_images(const SimilarScanRequest& request)
{
    return run_similar_scan<ImageScan, SimilarImageEntry>(request);
}

std::expected<std::vector<SimilarVideoGroup>, std::string> scan_similar_videos(const SimilarScanRequest& request)
{
    return run_similar_scan<VideoScan, VideoFingerprint>(request);
}

}  // namespace brisklane::media
