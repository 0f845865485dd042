#pragma once  // src/storage/cloud_walk.h: how much of a cloud-synced folder is on this machine

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/online_only.h"
#include "storage/walker.h"

namespace brisklane::storage {

struct LargestLocalItem {
    std::string path;
    std::string name;
    std::uint64_t local_size = 0;  // allocated bytes
};

struct LargestCloudItem {
    std::string path;
    std::string name;
    std::uint64_t size = 0;        // the file's length
    std::uint64_t local_size = 0;  // allocated bytes; 0 for an online-only file
    bool on_this_mac = false;
};

// The summary of one cloud folder. Sums saturate; paths and names are bytes, written in their wire
// form (core/wire_path.h).
struct IcloudSummary {
    std::string path;
    std::string name;                     // the folder's last component, empty when it has none
    bool file_provider = false;           // given by the caller
    std::uint64_t local_bytes = 0;        // allocated bytes of the downloaded regular files
    std::uint64_t logical_bytes = 0;      // lengths of all regular files, downloaded or not
    std::uint64_t local_files = 0;
    std::uint64_t online_only_files = 0;
    std::uint64_t online_only_dirs = 0;   // not entered
    std::vector<LargestLocalItem> largest_local;  // at most kLargestLocalCount, largest first
    std::vector<LargestCloudItem> largest_cloud;  // at most kLargestCloudCount, largest first
    bool truncated = false;               // something could not be counted
};

void to_json(nlohmann::ordered_json& out, const LargestLocalItem& item);
void to_json(nlohmann::ordered_json& out, const LargestCloudItem& item);
void to_json(nlohmann::ordered_json& out, const IcloudSummary& summary);

inline constexpr std::size_t kLargestLocalCount = 50;
inline constexpr std::size_t kLargestCloudCount = 20'000;

struct CloudWalkOptions {
    DatalessTest is_dataless = platform_dataless_test();
    std::uint64_t entry_limit = 2'000'000;  // past this many entries the walk stops, truncated
};

// Walks `root` depth first (the folder found last first) without following links and sums it up.
// The user's protected folders (read once) and everything below them count nothing and are not
// entered; links count nothing; online-only folders count once and are not entered; devices,
// sockets and pipes are ignored. A folder that cannot be listed, an entry whose status cannot be
// read, a folder that is its own ancestor (a bind mount) or a folder that changed between its
// listing and its opening sets `truncated` and is skipped; so does reaching the entry limit, which
// ends the walk with what it has. The lists keep the largest candidates (ties: the later path by
// components stays) and come sorted largest first, ties by path. Reads `cancel` before each
// folder and fails with "SCAN_CANCELLED" when it is raised, returning nothing of what it found.
// Blocking, on the calling thread.
[[nodiscard]] std::expected<IcloudSummary, std::string> walk_cloud_folder(const std::filesystem::path& root,
                                                                          bool file_provider,
                                                                          const std::atomic<bool>& cancel,
                                                                          const CloudWalkOptions& options = {});

}  // namespace brisklane::storage
