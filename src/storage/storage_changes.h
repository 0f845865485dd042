#pragma once  // src/storage/storage_changes.h: compact records of where a volume's space was, and what changed between two

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/scanner.h"

namespace brisklane::storage {

// One large folder or file of a scan tree, as a snapshot keeps it.
struct SummaryEntry {
    std::string p;   // the node's path as bytes; the file holds its wire form (core/wire_path.h)
    std::uint64_t s = 0;  // allocated bytes
    bool d = false;  // a folder
};

// One storage-change snapshot: the file "<volume key>-<timestamp>.json" in "storage-changes".
// Every path in it is held as bytes and written in its wire form, so a name that is not UTF-8
// keeps its identity from one snapshot to the next.
struct ScanSummary {
    std::uint32_t version = 1;
    std::int64_t timestamp = 0;  // milliseconds since 1970 when written; 0 for a clock before then
    std::string volume_id;       // the volume path exactly as it was scanned, as bytes
    std::uint64_t used_bytes = 0;
    std::vector<SummaryEntry> entries;
    std::vector<std::string> protected_paths;  // key "protected": the user's protected folders then
};

// {"p":…,"s":…,"d":…}
void to_json(nlohmann::ordered_json& out, const SummaryEntry& entry);
// {"version":…,"timestamp":…,"volume_id":…,"used_bytes":…,"entries":[…],"protected":[…]}
void to_json(nlohmann::ordered_json& out, const ScanSummary& summary);

// The 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash of the path's bytes, exactly as
// given: "/Volumes/Data" and "/Volumes/Data/" have different keys. Pure.
[[nodiscard]] std::string volume_key(std::string_view volume_path);

// The snapshot in `text`, or why it is not one: required keys missing or of the wrong type,
// anything but white space after the value, a path not in the wire form. A missing "protected"
// reads as empty; other keys are ignored. The version is not checked here. Pure.
[[nodiscard]] std::expected<ScanSummary, std::string> decode_scan_summary(std::string_view text);

// The nodes of `tree` worth comparing later, in pre-order from the root: folders above 999,999
// allocated bytes and files above 9,999,999, down to depth 6; a node below its limit or
// protected hides its whole subtree. A folder's size leaves out the protected nodes inside it,
// so a protected folder's bytes count nowhere in a snapshot. Pure.
[[nodiscard]] std::vector<SummaryEntry> collect_summary_entries(const ScanTree& tree);

// The same rule on any node, with `root_path` as the node's path.
[[nodiscard]] std::vector<SummaryEntry> collect_summary_entries(const ScanNode& root, std::string_view root_path);

// The snapshots folder: the application data folder joined with "storage-changes".
[[nodiscard]] std::expected<std::filesystem::path, std::string> storage_changes_dir();

// Writes `summary` into `dir` (created with its parents; mode 0700, set every time) as
// "<key>-<timestamp>.json" through a ".tmp" file renamed into place, then keeps the newest 10
// snapshots of that volume (prune_scan_summaries). Fails with the reason, unprefixed. Blocking.
[[nodiscard]] std::expected<void, std::string> write_scan_summary(const std::filesystem::path& dir, const ScanSummary& summary);

// Removes all but the `keep` snapshots of `volume_path` with the largest timestamps in their
// names. Only names "<key>-<signed 64-bit decimal>.json" count; equal numbers keep the listing
// order; failed removals are ignored. Fails only when `dir` cannot be listed. Blocking.
[[nodiscard]] std::expected<void, std::string> prune_scan_summaries(const std::filesystem::path& dir,
    std::string_view volume_path, std::size_t keep = 10);

// After a whole-volume scan: the volume's space, the time, the protected folders (empty when
// unreadable), then write_scan_summary into storage_changes_dir(). Failures go to standard
// error as one line ("storage changes: no disk usage for {}: {}" or "storage changes: could not
// save scan summary: {}") and nowhere else. Blocking.
void save_scan_summary(const std::string& volume_path, std::vector<SummaryEntry> entries);

// A location that grew or shrank between the two newest snapshots; path and name are bytes,
// written in their wire form.
struct StorageChangeItem {
    std::string path;
    std::string name;  // the last component; the whole path when there is none
    std::uint64_t previous_size = 0;
    std::uint64_t current_size = 0;
    std::int64_t delta_bytes = 0;  // the change its listed descendants do not explain
    std::string change_type;       // "new", "deleted", "reduced" or "grew"
    bool is_dir = false;
};

// The reply of get_storage_changes.
struct StorageChanges {
    std::string status;  // "no_scan", "no_baseline" or "ready"
    std::string volume_id;
    std::optional<std::uint64_t> previous_used;
    std::optional<std::uint64_t> current_used;
    std::optional<std::int64_t> net_delta_bytes;
    std::optional<std::int64_t> previous_scan_timestamp;
    std::optional<std::int64_t> current_scan_timestamp;
    std::vector<StorageChangeItem> grown;    // at most 20, largest growth first
    std::vector<StorageChangeItem> reduced;  // at most 20, largest decrease first
};

void to_json(nlohmann::ordered_json& out, const StorageChangeItem& item);
void to_json(nlohmann::ordered_json& out, const StorageChanges& changes);

// The snapshots of `volume_path` in `dir` whose name starts with its key and a hyphen and ends in
// ".json", that decode, have version 1 and the same volume_id byte for byte; in listing order.
// A missing or unreadable folder gives none. Blocking.
[[nodiscard]] std::vector<ScanSummary> read_scan_summaries(const std::filesystem::path& dir, std::string_view volume_path);

// `entries` without those at or inside a protected path (whole components, letter case ignored),
// each remaining size reduced by the protected roots inside it (never below 0). Pure.
[[nodiscard]] std::vector<SummaryEntry> exclude_protected_entries(std::vector<SummaryEntry> entries,
    const std::vector<std::string>& protected_paths);

// The comparison of the two newest snapshots of `snapshots` (any order), with the protected
// folders `loaded_protected` (the current list; nothing when it could not be read) added to the
// newest one's. Pure.
[[nodiscard]] StorageChanges compare_scan_summaries(std::string_view volume_path, std::vector<ScanSummary> snapshots,
    const std::optional<std::vector<std::string>>& loaded_protected);

// get_storage_changes: read_scan_summaries in storage_changes_dir(), the user's protected folders,
// compare_scan_summaries. Fails only when the application data folder cannot be resolved. Blocking.
[[nodiscard]] std::expected<StorageChanges, std::string> diff_storage_snapshots(std::string_view volume_path);

}  // namespace brisklane::storage
