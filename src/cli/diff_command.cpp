/*
 * Prints a patch-like preview from the same scan that `dev-junk` uses, and calls nothing that
 * moves a file. When the scan fails it has already written the reason, so just the status is left
 * to give.
 */
#include "cli/diff_command.h"

#include <ostream>

#include "cli/dev_junk_command.h"
#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "core/number_text.h"

namespace brisklane::cli {

std::uint8_t run_diff(const CliContext& context)
{
    const auto categories = scan_developer_junk(context);
    if (!categories)
        return 1;
    std::ostream& out = context.out;
    out << paint(code::bold, "--- a/disk (current)") << '\n';
    out << paint(code::bold, "+++ b/disk (after cleanup, DRY RUN)") << '\n';
    const auto safe = collect_safe_items(*categories);
    for (const auto& item : safe)
        out << paint(code::red, "- " + shown_path(item.path) + " [" + format_size(item.size) + "]") << '\n';
    // A second pass over the categories, so all removed lines come before the kept ones. These
    // items appear for information and count in neither figure of the summary.
    for (const auto& category : *categories)
        for (const auto& item : category.items)
            if (!item.safe_default)
                out << paint(code::dim, "  " + shown_path(item.path) + " [" + format_size(item.size)
                                            + "] (preserved — risky, not auto-selected)")
                    << '\n';
    out << '\n'
        << paint(code::bold, core::integer_text(std::uint64_t{safe.size()}) + " files changed, -"
                                 + format_size(items_size(safe)) + " space reclaimed (DRY RUN)")
        << '\n';
    return 0;
}

}  // namespace brisklane::cli
