#pragma once  // src/storage/icloud.h: iCloud Drive on this machine: its summary, its downloaded files and their eviction

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/cloud_walk.h"

namespace brisklane::storage {

// `home`/Library/Mobile Documents/com~apple~CloudDocs.
[[nodiscard]] std::filesystem::path icloud_drive_folder(const std::filesystem::path& home);

// icloud_summary {"scanId"?}: walk_cloud_folder of the iCloud Drive folder (file_provider true)
// under the scan's cancel flag; nothing when HOME is not set or the folder (links followed) is
// not a directory. Fails with "SCAN_CANCELLED". Blocking.
[[nodiscard]] std::expected<std::optional<IcloudSummary>, std::string> icloud_summary(
    const std::optional<std::string>& scan_id, const CloudWalkOptions& options = {});

// One downloaded file that eviction could remove from this machine; path and name are bytes,
// written in their wire form.
struct EvictableFile {
    std::string path;
    std::string name;
    std::uint64_t size = 0;  // allocated bytes
};

// {"path":…,"name":…,"size":…}
void to_json(nlohmann::ordered_json& out, const EvictableFile& file);

// scan_icloud_evictable {"scanId"?}: the downloaded regular files of iCloud Drive, largest first
// (equal sizes in walk order: depth first, each folder walked where its listing names it). Left
// out: the user's protected folders, links, download placeholders (".<name>.icloud"),
// ".DS_Store", online-only files, files without allocated blocks, online-only folders and
// folders that are their own ancestor, then every file the path guard refuses. An iCloud Drive
// folder that does not exist gives an empty list; a folder that vanishes while walked adds
// nothing. Fails with "SCAN_CANCELLED" (the flag is read before each folder and each entry),
// "HOME environment variable is not set" or "Cannot read iCloud folder '<folder>': <os error>".
// Blocking.
[[nodiscard]] std::expected<std::vector<EvictableFile>, std::string> scan_icloud_evictable(
    const std::optional<std::string>& scan_id, const DatalessTest& is_dataless = platform_dataless_test());

// The outcome of one eviction request.
struct EvictResult {
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t estimated_bytes = 0;  // allocated bytes of the succeeded paths, read before eviction
};

// {"succeeded":…,"failed":…,"estimated_bytes":…}
void to_json(nlohmann::ordered_json& out, const EvictResult& result);

// How long the system's iCloud tool may take to evict one file.
inline constexpr std::uint32_t kEvictLimitSecs = 60;

// Whether the path guard gives any reason to keep its hands off `path`.
[[nodiscard]] bool is_refused_path(const std::filesystem::path& path);

// evict_icloud_paths {"paths"}: asks `brctl evict` to remove the local copy of each path, in
// order, once per distinct text. A path fails without the tool being run unless it is an
// absolute path without ".." strictly inside the iCloud Drive folder of HOME, the path guard
// allows it, it is (read without following links) a downloaded regular file, and its canonical
// path lies strictly inside the canonical iCloud Drive folder and is allowed by the guard too.
// The tool gets that canonical path, the very text that was checked, so a link swapped in
// afterwards cannot redirect it. A tool that cannot start, fails or runs past kEvictLimitSecs
// fails the path. Never fails as a whole. Blocking.
[[nodiscard]] EvictResult evict_icloud_paths(const std::vector<std::string>& paths,
                                             const DatalessTest& is_dataless = platform_dataless_test());

}  // namespace brisklane::storage
