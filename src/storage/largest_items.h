#pragma once  // src/storage/largest_items.h: what takes the most space under a folder, as a flat list

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/file_category.h"
#include "storage/scanner.h"

namespace brisklane::storage {

// One row of the largest items and of the file-name search. The path and the name are the bytes
// on disk; the JSON form writes them in their wire form (core/wire_path.h).
struct FileItem {
    std::string path;
    std::string name;
    std::uint64_t size = 0;  // apparent bytes; a folder's covers everything below it
    bool is_dir = false;
    FileCategory category = FileCategory::Other;
    std::optional<std::uint64_t> modified;  // whole seconds since 1970
};
void to_json(core::Json& out, const FileItem& item);

// Whether a row may be offered to the user (the path guard finds no reason to refuse it).
using OfferCheck = std::function<bool(const std::string& path)>;
[[nodiscard]] bool path_guard_allows(const std::string& path);

// Every node below the root as a row, depth first, children in their list order, except folders
// that only wrap one child holding at least 95 % of their size (only their children are rows).
// The root is never a row.
[[nodiscard]] std::vector<FileItem> flatten_scan_tree(const ScanTree& tree);

// The largest rows of `tree` (stable by size, largest first) that `may_offer` allows, at most
// `limit` (absent: 500; 0 counts as 1). Refused rows do not use up the limit; every kept row is
// checked a second time just before it is returned.
[[nodiscard]] std::vector<FileItem> largest_items(const ScanTree& tree, std::optional<std::uint64_t> limit,
    const OfferCheck& may_offer = path_guard_allows);

struct LargestItemsRequest {
    std::string path;  // a leading "~" is expanded
    std::optional<std::uint64_t> limit;
    std::optional<std::string> scan_id;
};

// Walks the whole tree of `request.path` and returns its largest items. Errors are the walk's:
// "Cannot access '{}': {}", "SCAN_CANCELLED", "Scan task failed: {}". Blocks.
[[nodiscard]] std::expected<std::vector<FileItem>, std::string> scan_largest_items(const LargestItemsRequest& request,
    const OfferCheck& may_offer = path_guard_allows);

}  // namespace brisklane::storage
