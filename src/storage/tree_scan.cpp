/*
 * Turns a scan request into walk options, runs the walk and returns the tree together with the
 * byte size of its JSON text. start_scan combines the protected folders with the request in
 * tree_scan_options, then tests the expanded root rather than the raw path, so a "~" is resolved
 * before the whole-volume rule is applied.
 */
#include "storage/tree_scan.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/app_paths.h"
#include "safety/protected_paths.h"
#include "storage/scan_json.h"
#include "storage/scan_registry.h"

namespace brisklane::storage {
namespace {

constexpr std::uint32_t kCompactPruneDepth = 5;
constexpr std::uint64_t kCompactMinListedBytes = 1024 * 1024;

// Empty and "." parts are dropped, so "/Volumes//Disk/" gives "/", "Volumes" and "Disk". The views
// point into `path`, except the literal "/".
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    if (path.starts_with('/'))
        parts.emplace_back("/");
    std::size_t start = 0;
    while (start < path.size()) {
        // Without a further "/", find gives npos; the clamp ends the part at the text's end and
        // the next start ends the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool is_volume_root(std::string_view path)
{
    const auto parts = components(path);
    if (parts.size() == 1)
        return parts[0] == "/";
    return parts.size() == 3 && parts[0] == "/" && parts[1] == "Volumes";
}

ScanOptions tree_scan_options(const StartScanRequest& request, std::vector<std::string> protected_paths)
{
    ScanOptions options;
    options.root = core::expand_tilde(request.path).string();
    // Clamped because a plain cast would wrap: 4294967296 would become depth 0.
    if (request.max_depth)
        options.max_depth = static_cast<std::uint32_t>(std::min<std::uint64_t>(*request.max_depth, std::numeric_limits<std::uint32_t>::max()));
    if (!request.detailed) {
        options.prune_depth = kCompactPruneDepth;
        options.min_listed_file_size = kCompactMinListedBytes;
    }
    options.protected_paths = std::move(protected_paths);
    return options;
}

std::expected<ScanReply, std::string> start_scan(const StartScanRequest& request, const VolumeScanHook& on_volume_scanned)
{
    auto loaded = safety::load_protected_paths();
    ScanOptions options = tree_scan_options(request, loaded ? std::move(loaded->paths) : std::vector<std::string>{});
    const bool whole_volume = !request.detailed && !request.max_depth && is_volume_root(options.root);

    auto tree = [&] {
        const ScanGuard guard = register_scan(request.scan_id);  // unregistered as soon as the walk ends
        options.cancel = guard.flag();
        return run_scan(options);
    }();
    if (!tree)
        return std::unexpected(tree.error());
    // The hook needs the tree before the move below empties it, as does the size measurement.
    if (whole_volume && on_volume_scanned)
        on_volume_scanned(*tree, options.root);
    const std::size_t size = scan_json_size(*tree);
    return ScanReply{std::make_shared<const ScanTree>(std::move(*tree)), size};
}

}  // namespace brisklane::storage
