#include "app/commands/command_areas.h"
#include "core/app_paths.h"
#include "core/blocking_pool.h"
#include "core/volume_space.h"
#include "storage/file_search.h"
#include "storage/largest_items.h"
#include "storage/scan_binary.h"
#include "storage/scan_json.h"
#include "storage/scan_registry.h"
#include "storage/storage_changes.h"
#include "storage/tree_scan.h"
#include "storage/volumes.h"

namespace brisklane::app {
namespace {

Reply cancel_scan(const Args& args, const CommandContext&)
{
    return Json(storage::cancel_scan(args.text("scanId")));
}

// The entries of a whole-volume scan are picked while the tree exists; the snapshot is written
// on the blocking pool, so the reply never waits for the disk.
void save_storage_change_snapshot(const storage::ScanTree& tree, const std::string& volume_path, core::BlockingPool* pool)
{
    auto save = [volume_path, entries = storage::collect_summary_entries(tree)]() mutable {
        storage::save_scan_summary(volume_path, std::move(entries));
    };
    if (pool == nullptr)
        save();
    else
        (void)pool->submit(std::move(save));  // refused only while quitting, when no one reads it
}

// The tree in the records our page reads without parsing; none when the tree does not fit them.
std::optional<shell::ReplyText::BinaryForm> scan_binary_form(const std::shared_ptr<const storage::ScanTree>& tree)
{
    const auto layout = storage::measure_scan_binary(*tree);
    if (!layout)
        return std::nullopt;
    return shell::ReplyText::BinaryForm{std::string(storage::kScanBinaryMediaType), layout->size_bytes(),
        [tree, layout = *layout](const shell::ReplyText::Sink& sink) {
            storage::write_scan_binary(*tree, layout, [&sink](std::string_view piece) { (void)sink(piece); });
        }};
}

// The tree arrives measured and is written as JSON into the page's connection as it is sent, so
// the text of a large tree is never held whole; our own page may take the binary form instead.
Reply start_scan(const Args& args, const CommandContext& context)
{
    auto scanned = storage::start_scan(
        storage::StartScanRequest{
            .path = args.text("path"),
            .max_depth = args.optional_unsigned_number("maxDepth"),
            .detailed = args.optional_boolean("detailed").value_or(false),
            .scan_id = args.optional_text("scanId"),
        },
        [pool = context.pool](const storage::ScanTree& tree, const std::string& volume_path) {
            save_storage_change_snapshot(tree, volume_path, pool);
        });
    if (!scanned)
        return std::unexpected(std::move(scanned.error()));
    return JsonStream{scanned->size_bytes,
        [tree = scanned->tree](const shell::ReplyText::Sink& sink) {
            storage::write_scan_json(*tree, [&sink](std::string_view piece) { (void)sink(piece); });
        },
        scan_binary_form(scanned->tree)};
}

Reply scan_largest_items(const Args& args, const CommandContext&)
{
    return value_or_error(storage::scan_largest_items(storage::LargestItemsRequest{
        .path = args.text("path"),
        .limit = args.optional_unsigned_number("limit"),
        .scan_id = args.optional_text("scanId"),
    }));
}

Reply search_files(const Args& args, const CommandContext&)
{
    return value_or_error(storage::search_files(args.text("query"), args.optional_text("scanId")));
}

Reply list_volumes(const Args&, const CommandContext&)
{
    return Json(storage::list_mounted_volumes());
}

// The path goes to the space query as given after "~" expansion: replacing bytes that are not
// UTF-8 (a HOME that holds some) would measure another path.
Reply get_disk_usage(const Args& args, const CommandContext&)
{
    const auto path = args.optional_text("path");
    auto space = core::volume_free_space(path ? core::expand_tilde(*path) : std::filesystem::path("/"));
    if (!space)
        return std::unexpected(space.error());
    return Json(storage::disk_space(*space));
}

Reply get_boot_volume_free_percent(const Args&, const CommandContext&)
{
    auto space = core::volume_free_space("/");
    if (!space)
        return std::unexpected(space.error());
    auto percent = storage::free_percent(*space);
    if (!percent)
        return std::unexpected(percent.error());
    return Json(*percent);
}

}  // namespace

void register_storage_commands(CommandRegistry& registry)
{
    registry.add("cancel_scan", cancel_scan);
    registry.add("start_scan", start_scan);
    registry.add("scan_largest_items", scan_largest_items);
    registry.add("search_files", search_files);
    registry.add("list_volumes", list_volumes);
    registry.add("get_disk_usage", get_disk_usage);
    registry.add("get_boot_volume_free_percent", get_boot_volume_free_percent);
}

}  // namespace brisklane::app
