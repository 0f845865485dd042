#pragma once  // src/storage/scanner.h: the disk tree walk, one folder or a whole volume as a sized tree

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file_category.h"
#include "storage/online_only.h"

namespace brisklane::storage {

// One file or folder of a scanned tree. Nodes are compact and live in the tree's arena: a node
// holds its name, not its path (paths are joined while the tree is written or flattened).
struct ScanNode {
    const char* name = nullptr;   // `name_length` bytes as read from disk (not NUL-terminated)
    ScanNode* children = nullptr;  // `child_count` nodes, sorted; null for a non-folder
    std::uint64_t size = 0;             // apparent bytes; a folder sums every child, listed or not
    std::uint64_t allocation_size = 0;  // blocks * 512, 0 when the blocks were counted already
    std::int64_t modified = -1;         // whole seconds since 1970; -1 when before 1970
    std::uint32_t name_length = 0;
    std::uint32_t child_count = 0;
    FileCategory category = FileCategory::Other;
    bool is_dir = false;
    bool inaccessible = false;  // a folder whose entries could not be listed
    bool is_protected = false;  // at or below one of the user's protected folders

    std::string_view name_bytes() const noexcept { return {name, name_length}; }
    std::span<const ScanNode> child_span() const noexcept { return {children, child_count}; }
    std::optional<std::uint64_t> modified_unix() const noexcept
    {
        return modified < 0 ? std::nullopt : std::optional(static_cast<std::uint64_t>(modified));
    }
};

// The input of one walk.
struct ScanOptions {
    std::string root;  // the folder or file to scan, "~" already expanded, otherwise as given
    std::optional<std::uint32_t> max_depth;    // folders at this depth or deeper are not opened
    std::optional<std::uint32_t> prune_depth;  // folders at this depth or deeper list no children
    std::vector<std::string> protected_paths;  // measured, but listed without children
    std::shared_ptr<const std::atomic<bool>> cancel;  // null: cannot be cancelled
    std::uint64_t min_listed_file_size = 0;  // smaller non-folders are counted but not listed
    std::string system_root = "/";  // where the excluded system locations lie (tests move it)
    DatalessTest is_dataless = platform_dataless_test();  // which files without local blocks are online-only
};

// A finished walk: the root node with everything below it, and the facts kept only on the root.
class ScanTree {
public:
    struct Storage;  // the arenas the nodes live in
    ScanTree(std::unique_ptr<Storage> storage, std::string root_path, std::string root_name);
    ScanTree(ScanTree&&) noexcept;
    ScanTree& operator=(ScanTree&&) noexcept;
    ~ScanTree();

    const std::string& root_path() const noexcept { return root_path_; }
    ScanNode& root() noexcept { return root_; }
    const ScanNode& root() const noexcept { return root_; }

    bool fda_skipped = false;               // an unreadable folder lies where Full Disk Access is needed
    std::uint64_t cloud_skipped_bytes = 0;  // apparent bytes of files whose content is not local
    std::uint64_t cloud_skipped_files = 0;

private:
    std::unique_ptr<Storage> storage_;
    std::string root_path_;
    std::string root_name_;  // the root's name as bytes, owned here
    ScanNode root_;
};

// The whole walk, on the calling thread and the global data-parallel pool. Errors:
// "Cannot access '{}': {}" (the root's status cannot be read) and "SCAN_CANCELLED" (the flag was
// raised at any time before the walk returned; partial trees are never returned).
//
// Hard links count their blocks once per scan; online-only files (`is_dataless`, asked only for
// files whose length has no allocated blocks) are not listed but totalled on the root, while a
// sparse local file is listed and counted like any other; the walk stays on the root's device and never enters the
// excluded system locations or the Linux pseudo file systems. Blocks until the walk has ended.
[[nodiscard]] std::expected<ScanTree, std::string> scan_tree(const ScanOptions& options);

// scan_tree, with a failure inside the walk (an exception) reported as "Scan task failed: {}".
[[nodiscard]] std::expected<ScanTree, std::string> run_scan(const ScanOptions& options);

// `base` joined with `name` as the tree's paths are: one '/' between them unless `base` ends with one.
void append_path_component(std::string& base, std::string_view name);

}  // namespace brisklane::storage
