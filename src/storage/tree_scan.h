#pragma once  // src/storage/tree_scan.h: the disk map's scan of one folder or volume, answered as JSON

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/scanner.h"

namespace brisklane::storage {

struct StartScanRequest {
    std::string path;  // as the caller sent it; a leading "~" is expanded
    std::optional<std::uint64_t> max_depth;
    bool detailed = false;  // every file at every depth instead of the compact map
    std::optional<std::string> scan_id;
};

// Receives the finished tree of a scan that covered a whole volume, with the volume's path as
// its bytes, before the reply is written (the storage-change snapshot starts from here).
using VolumeScanHook = std::function<void(const ScanTree& tree, const std::string& volume_path)>;

// Whether `path` is a whole volume: "/" or "/Volumes/<name>" (a trailing separator allowed),
// compared by components.
[[nodiscard]] bool is_volume_root(std::string_view path);

// A finished scan, ready to be written as the reply's JSON text (write_scan_json) of exactly
// `size_bytes` bytes. The tree is shared so the text can be written after the scan's caller has
// returned, as the reply is sent.
struct ScanReply {
    std::shared_ptr<const ScanTree> tree;
    std::size_t size_bytes = 0;
};

// The tree of `request.path`, measured as the reply's JSON text. The compact form (not detailed) lists
// children only for folders at depths 0 to 4 and leaves files below 1 MiB out of every list; all
// sizes still count everything. Registers the scan under its identifier for its whole run.
// Errors: "Cannot access '{}': {}", "SCAN_CANCELLED", "Scan task failed: {}"; a name that is not
// UTF-8 is listed in its wire form, never an error. Blocks until the walk and the measuring are
// finished.
[[nodiscard]] std::expected<ScanReply, std::string> start_scan(const StartScanRequest& request,
    const VolumeScanHook& on_volume_scanned = {});

// The walk options start_scan uses for `request` with the given protected folders.
[[nodiscard]] ScanOptions tree_scan_options(const StartScanRequest& request, std::vector<std::string> protected_paths);

}  // namespace brisklane::storage
