/*
 * Finds developer junk, lists it with totals, and leaves the cleaning or the preview to
 * apply_or_preview. The scan is a function of its own because `diff` uses it too; it reports its
 * own failure, so a caller that gets nothing just returns 1.
 */
#include "cli/dev_junk_command.h"

#include <ostream>
#include <utility>

#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "core/number_text.h"

namespace brisklane::cli {

std::optional<std::vector<junk::JunkCategory>> scan_developer_junk(const CliContext& context)
{
    // The result has two layers: the outer one fails when the task itself did, the inner one when
    // the finder returned a message. The outer must be tested first, because reading the inner one
    // needs it to hold a value.
    auto found = run_blocking(context.pool, [&context]() { return context.find_developer_junk(); });
    if (!found) {
        context.err << failure_line("Task error:", found.error());
        return std::nullopt;
    }
    if (!*found) {
        context.err << failure_line("Developer junk scan failed:", found->error());
        return std::nullopt;
    }
    return std::move(**found);
}

std::uint8_t run_dev_junk(const CliContext& context, const DevJunk& command)
{
    const auto categories = scan_developer_junk(context);
    if (!categories)
        return 1;
    context.out << paint(code::bold, "Developer Junk") << '\n';
    if (categories->empty()) {
        context.out << "  " << paint(code::green, "Nothing found — your dev caches are clean.") << '\n';
        return 0;
    }
    print_category_listing(context.out, *categories, std::nullopt);
    std::uint64_t item_count = 0;
    for (const auto& category : *categories)
        item_count += category.items.size();
    const std::uint64_t safe_total = items_size(collect_safe_items(*categories));
    context.out << '\n'
                << "  "
                << paint(code::bold, core::integer_text(item_count) + " items, " + format_size(categories_size(*categories))
                                         + " total (" + format_size(safe_total) + " safe-to-clean)")
                << '\n';
    // The listing and totals are already printed by now, whether or not "--apply" was given.
    return apply_or_preview(context, *categories, command.apply, "cli_dev_junk");
}

}  // namespace brisklane::cli
