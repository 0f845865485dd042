#include "app/commands/command_areas.h"
#include "storage/file_search.h"
#include "storage/largest_items.h"
#include "storage/scan_registry.h"
#include "storage/tree_scan.h"

namespace brisklane::app {
namespace {

Reply rows_or_error(const std::expected<std::vector<storage::FileItem>, std::string>& rows)
{
    if (!rows)
        return std::unexpected(rows.error());
    return Json(*rows);
}

Reply cancel_scan(const Args& args, const CommandContext&)
{
    return Json(storage::cancel_scan(args.text("scanId")));
}

// The scan already writes its tree as JSON text, but a body answers with a value, so the text
// is read back once here; the declared key order survives because Json keeps insertion order.
Reply start_scan(const Args& args, const CommandContext&)
{
    const storage::StartScanRequest request{
        .path = args.text("path"),
        .max_depth = args.optional_unsigned_number("maxDepth"),
        .detailed = args.optional_boolean("detailed").value_or(false),
        .scan_id = args.optional_text("scanId"),
    };
    auto tree = storage::start_scan(request);
    if (!tree)
        return std::unexpected(tree.error());
    return Json::parse(*tree);
}

Reply scan_largest_items(const Args& args, const CommandContext&)
{
    return rows_or_error(storage::scan_largest_items(storage::LargestItemsRequest{
        .path = args.text("path"),
        .limit = args.optional_unsigned_number("limit"),
        .scan_id = args.optional_text("scanId"),
    }));
}

Reply search_files(const Args& args, const CommandContext&)
{
    return rows_or_error(storage::search_files(args.text("query"), args.optional_text("scanId")));
}

}  // namespace

void register_storage_commands(CommandRegistry& registry)
{
    registry.add("cancel_scan", cancel_scan);
    registry.add("start_scan", start_scan);
    registry.add("scan_largest_items", scan_largest_items);
    registry.add("search_files", search_files);
}

}  // namespace brisklane::app
