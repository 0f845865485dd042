#pragma once  // src/duplicates/duplicates.h: the content-duplicate scan, from folders to recorded groups
//
// A scan crawls the folders for candidates, buckets them by size, drops second paths to one file,
// runs the staged pipeline, takes protected files out and records what is left for the last-copy
// guard. It reports "dup://progress" payloads through a sink and writes three timing lines, each
// starting "[dup-scan] ", to a log stream.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "duplicates/duplicate_pipeline.h"
#include "duplicates/duplicate_records.h"
#include "storage/file_collector.h"
#include "storage/scan_registry.h"

namespace brisklane::duplicates {

// Version control, dependency, build and cache folders, left out when the user asks to skip
// developer folders (compared without regard to ASCII case).
inline constexpr std::array<std::string_view, 35> kDevDirSkipNames = {
    ".git", ".svn", ".hg", "node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", "bower_components",
    "target", "build", "dist", ".gradle", "DerivedData", ".cargo", ".rustup", ".npm", ".yarn", ".pnpm-store",
    ".gem", ".m2", ".cocoapods", "__pycache__", ".venv", "venv", ".tox", ".conda", ".gradle-cache", ".docker",
    ".colima", ".lima", ".vagrant.d", "Caches", ".cache", ".Trash"};

// The payload of "dup://progress".
struct DupProgress {
    std::string phase;  // "crawling", "hashing" or "done"
    std::string label;  // "Scanning files…", "Hashing candidate files…" or "Done"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t elapsed_ms = 0;  // since the scan started, monotonic
};
void to_json(core::Json& out, const DupProgress& progress);

using DupProgressSink = std::function<void(const DupProgress&)>;

// The candidate a collected file offers: its path, its last component as the name (both as
// bytes), its size, time, git state and identity; `reclaimable` is the pipeline's to fill.
[[nodiscard]] DuplicateFile candidate_of(storage::CollectedFile file);

// The files the search never offers, judged for files that arrive folder by folder as a
// collection lists them: Finder metadata, and every file storage::is_skipped_file refuses (bundle
// and library internals, system locations). Beyond the file's own name that test depends only on
// the folder part of the path, so each run of files of one folder costs one test of its folder.
// The user's protected folders are not judged here: collect_files leaves them out.
class SkippedFileTest {
public:
    [[nodiscard]] bool operator()(std::string_view path);

private:
    std::string folder_ = std::string(1, '\0');  // matches no real folder
    bool folder_skipped_ = false;
};

// The regular files under `roots` as candidates, each once (overlapping roots, and the same path
// reached twice), without Finder metadata and system locations (is_skipped_file) and without the
// user's protected folders; with `skip_dev_dirs` also without kDevDirSkipNames. Git state is read,
// so `tracked_git_asset` is set. Stops early when `cancel` rises. Fails only when the collection
// itself fails. Blocking.
[[nodiscard]] std::expected<std::vector<DuplicateFile>, std::string> collect_dup_candidates(
    const std::vector<std::filesystem::path>& roots, bool skip_dev_dirs, const storage::CancelFlag& cancel);

// Removes from every bucket each file whose (device, inode) an earlier file of the bucket has,
// whatever the link count: hard links, bind mounts and overlapping roots all reach one file by
// two paths, and a file never pairs with itself. Buckets left with one file go. Gives the count
// removed.
std::size_t drop_same_file_aliases(SizeBuckets& buckets);

struct ContentScanRequest {
    std::vector<std::filesystem::path> roots;
    bool skip_dev_dirs = true;
    storage::CancelFlag cancel;
    HashProgress progress;  // handed to the pipeline
    std::ostream* log = nullptr;  // the three "[dup-scan]" lines; none: not written
};

struct ContentScanResult {
    std::vector<DuplicateGroup> groups;  // as the pipeline returns them (before protection)
    bool cancelled = false;  // the flag was up when the scan ended: `groups` is partial
    std::uint64_t unread_files = 0;  // candidates that could not be read: the groups may be incomplete
};

// The crawl, the size buckets, the alias removal and the pipeline in exact mode, writing each
// phase's "[dup-scan]" line as it ends. Fails only when the crawl fails. Blocking.
[[nodiscard]] std::expected<ContentScanResult, std::string> find_content_duplicates(const ContentScanRequest& request);

// The hashing phase's reporter: emits "hashing" payloads, at most one per 125 ms while done is
// below total (the first interval counts from the reporter's creation), and always at done = total.
class HashProgressReporter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    HashProgressReporter(DupProgressSink sink, Clock::time_point scan_start, Now now = Clock::now);
    void report(std::uint64_t done, std::uint64_t total);

private:
    DupProgressSink sink_;
    Clock::time_point scan_start_;
    Now now_;
    std::mutex mutex_;
    Clock::time_point last_event_;
};

struct ScanDuplicatesRequest {
    std::vector<std::string> paths;
    bool skip_dev_dirs = true;
    std::optional<std::string> scan_id;
    DupProgressSink emit;  // may be empty
    std::ostream* log = nullptr;
};

// The scan_duplicates command: {"groups": the JSON array of duplicate_groups_json, "unread_files":
// the candidates that could not be read}, protected members removed, `wasted_space` descending,
// and recorded as the content-duplicate groups of the registry (an empty result removes that
// entry). A scan that could not read every candidate says so: its groups may be incomplete. A
// cancelled scan answers no groups and leaves the registry as it was: groups the guard does not
// know must never reach the page. Events: one "crawling", the pipeline's "hashing" ones, one
// "done". A name that is not UTF-8 is listed in its wire form like any other. Fails only with the
// collection's failure. Blocking.
[[nodiscard]] std::expected<core::Json, std::string> scan_duplicates(const ScanDuplicatesRequest& request);

}  // namespace brisklane::duplicates
