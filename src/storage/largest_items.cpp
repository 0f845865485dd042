/*
 * Flattens a scanned folder tree into rows and picks the largest that may be offered. collect_rows
 * walks the tree and notes a node pointer and a folder index for each row; make_item later joins
 * the two into a full path. largest_items sorts these small rows first and makes text only for
 * those it looks at. Rows point into the tree and index the folder list, so both must stay alive
 * and unchanged until the items are made.
 */
#include "storage/largest_items.h"

#include <algorithm>

#include "core/app_paths.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "core/wire_path.h"
#include "storage/scan_registry.h"

namespace brisklane::storage {
namespace {

constexpr std::uint64_t kDefaultLimit = 500;

// One row before it is made text: the node and the folder whose path leads to it.
struct Row {
    const ScanNode* node;
    std::uint32_t folder;  // index into the folder paths
};

bool is_thin_wrapper(const ScanNode& node)
{
    // Files, empty folders and folders of size 0 are never wrappers, so they keep their rows.
    if (!node.is_dir || node.size == 0 || node.child_count == 0)
        return false;
    std::uint64_t largest = 0;
    for (const ScanNode& child : node.child_span())
        largest = std::max(largest, child.size);
    // A folder of 1000 bytes whose largest child has 960 is a wrapper, as 950 <= 960; with a
    // largest child of 940 it gets a row of its own.
    return static_cast<double>(node.size) * 0.95 <= static_cast<double>(largest);
}

// The rows in depth-first order, without recursion; `folders` receives the path of every folder
// whose children were visited, so a row's path is only made when the row is looked at.
std::vector<Row> collect_rows(const ScanTree& tree, std::vector<std::string>& folders)
{
    struct Frame {
        const ScanNode* node;
        std::uint32_t next_child;
        std::uint32_t folder;
    };
    std::vector<Row> rows;
    if (!tree.root().is_dir)
        return rows;
    // Index 0 is the root's path, which the first frame refers to.
    folders.push_back(tree.root_path());
    std::vector<Frame> stack{{&tree.root(), 0, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child == top.node->child_count) {
            stack.pop_back();
            continue;
        }
        // The position advances before a child is pushed, because push_back may move the frames
        // and leave `top` dangling. `child` lies in the tree and is not affected.
        const ScanNode& child = top.node->children[top.next_child++];
        const std::uint32_t parent_folder = top.folder;
        if (!is_thin_wrapper(child))
            rows.push_back({&child, parent_folder});
        // Outside the wrapper test: a wrapper gets no row, but its children are still visited and
        // its name stays in their paths.
        if (child.child_count > 0) {
            // A copy, since the parent's entry is still needed for its other children.
            std::string path = folders[parent_folder];
            append_path_component(path, child.name_bytes());
            folders.push_back(std::move(path));
            stack.push_back({&child, 0, static_cast<std::uint32_t>(folders.size() - 1)});
        }
    }
    return rows;
}

FileItem make_item(const Row& row, const std::vector<std::string>& folders)
{
    std::string path = folders[row.folder];
    append_path_component(path, row.node->name_bytes());
    return FileItem{
        .path = std::move(path),
        .name = std::string(row.node->name_bytes()),
        .size = row.node->size,
        .is_dir = row.node->is_dir,
        .category = row.node->category,
        .modified = row.node->modified_unix(),
    };
}

}  // namespace

void to_json(core::Json& out, const FileItem& item)
{
    out = core::Json{{"path", core::wire_path(item.path)}, {"name", core::wire_path(item.name)}, {"size", item.size}, {"is_dir", item.is_dir},
        {"category", std::string(category_name(item.category))},
        {"modified", item.modified ? core::Json(*item.modified) : core::Json(nullptr)}};
}

bool path_guard_allows(const std::string& path) { return !safety::check_safe_path(path); }

std::vector<FileItem> flatten_scan_tree(const ScanTree& tree)
{
    std::vector<std::string> folders;
    std::vector<FileItem> items;
    for (const Row& row : collect_rows(tree, folders))
        items.push_back(make_item(row, folders));
    return items;
}

std::vector<FileItem> largest_items(const ScanTree& tree, std::optional<std::uint64_t> limit, const OfferCheck& may_offer)
{
    const std::uint64_t wanted = std::max<std::uint64_t>(limit.value_or(kDefaultLimit), 1);
    std::vector<std::string> folders;
    std::vector<Row> rows = collect_rows(tree, folders);
    // Stable, so rows of equal size stay in depth-first order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.node->size > b.node->size; });

    std::vector<FileItem> kept;
    for (const Row& row : rows) {
        if (kept.size() >= wanted)
            break;
        // The path is made here, after the limit test, so rows beyond the last one needed cost no
        // text. With a limit of 2 and the largest row refused, the second and third are taken.
        FileItem item = make_item(row, folders);
        if (may_offer(item.path))
            kept.push_back(std::move(item));
    }
    // The tree may have changed while the rows were chosen: ask once more right before replying.
    std::erase_if(kept, [&](const FileItem& item) { return !may_offer(item.path); });
    return kept;
}

std::expected<std::vector<FileItem>, std::string> scan_largest_items(const LargestItemsRequest& request,
    const OfferCheck& may_offer)
{
    ScanOptions options;
    options.root = core::expand_tilde(request.path).string();
    if (auto loaded = safety::load_protected_paths())
        options.protected_paths = std::move(loaded->paths);
    // The lambda ends the registration as soon as the walk returns. `options.cancel` belongs to
    // the guard and must not be used after that, and a cancel no longer affects the choice of
    // rows.
    auto tree = [&] {
        const ScanGuard guard = register_scan(request.scan_id);
        options.cancel = guard.flag();
        return run_scan(options);
    }();
    if (!tree)
        return std::unexpected(tree.error());
    return largest_items(*tree, request.limit, may_offer);
}

}  // namespace brisklane::storage
