#pragma once  // src/storage/large_files.h: files at least a given size and not modified for a given number of days

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/file_collector.h"
#include "storage/large_file.h"

namespace brisklane::storage {

// One "large://progress" payload.
struct LargeProgress {
    std::uint64_t scanned = 0;     // collected files examined so far; 0 in the first and the last event
    std::uint64_t elapsed_ms = 0;  // since the scan started
};
void to_json(core::Json& out, const LargeProgress& progress);

using LargeProgressSink = std::function<void(const LargeProgress&)>;
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// Whether `name` is one of kScanSkipDirNames, ASCII case ignored as the collector compares them.
[[nodiscard]] bool is_scan_skip_name(std::string_view name) noexcept;

// The roots of a search of the home folder: default_scan_roots(home) without the entries that
// carry a skip name themselves (".Trash", ".cache", …), which the walk would otherwise enter as
// roots although it never enters such folders below one.
[[nodiscard]] std::vector<std::filesystem::path> large_file_home_roots(const std::filesystem::path& home);

// `min_size_mb` mebibytes in bytes; 2^44 MiB or more gives the largest unsigned 64-bit value.
[[nodiscard]] std::uint64_t large_min_size_bytes(std::uint64_t min_size_mb) noexcept;

// The collected files whose apparent size is at least `min_size_bytes` and whose age against
// `now_unix` is at least `min_age_days`, as records, largest first (equal sizes in collection
// order). `on_examined` (may be empty) is called once per collected file, in order, before it
// is judged.
[[nodiscard]] std::vector<LargeFile> select_large_files(const std::vector<CollectedFile>& collected,
                                                        std::uint64_t min_size_bytes, std::uint64_t min_age_days,
                                                        std::int64_t now_unix,
                                                        const std::function<void()>& on_examined = {});

// The final safety pass: drops files the path guard refuses, then sizes the rest by what
// removing them frees and keeps those still at least the minimum (size_by_freed_bytes: a sparse
// file counts its allocated blocks, a hard-linked file once). The order is unchanged. Both the
// view's scan and the command line's list go through it, so they give one answer. Blocking.
[[nodiscard]] std::vector<LargeFile> filter_large_files(std::vector<LargeFile> files, std::uint64_t min_size_mb);

struct LargeScanRequest {
    std::uint64_t min_size_mb = 0;
    std::uint32_t min_age_days = 0;
    std::optional<std::vector<std::string>> paths;  // blank entries dropped, "~" expanded; none left: HOME's entries but "Library"
    std::optional<std::string> scan_id;
    LargeProgressSink emit;      // may be empty
    MonotonicNow now;            // empty: the steady clock (tests pass their own)
    std::string system_root = "/";  // where the collector's excluded system locations lie
};

// scan_large_old_files: registers the scan, sends the first progress event, collects the files
// under the roots (the skip names, git state off), examines them with a 16 ms progress gate,
// sorts them, sends the closing event, unregisters, and returns the safety pass's list. A cancel
// stops the collection and the files found so far are judged: it never fails with
// "SCAN_CANCELLED". Fails with "HOME environment variable is not set" (no usable folder and no
// HOME), the collector's "Task join error: …", or the failure text of the safety pass. Blocking.
[[nodiscard]] std::expected<std::vector<LargeFile>, std::string> scan_large_old_files(const LargeScanRequest& request);

// delete_large_files: with `dry_run` the preview of removing `paths`; otherwise the paths,
// unchanged and in order, go to the clean engine under a "large_files" session and the answer is
// {}, or the engine's message when it refused or skipped something. No checks of its own: the
// engine guards every path. Blocking.
[[nodiscard]] std::expected<core::Json, std::string> delete_large_files(const std::vector<std::string>& paths, bool dry_run);

}  // namespace brisklane::storage
