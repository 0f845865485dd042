#include "cli/junk_command.h"

#include <ostream>
#include <utility>

#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "junk/junk_scan.h"

namespace brisklane::cli {

std::uint8_t run_junk(const CliContext& context, const Junk& command)
{
    junk::JunkScanOptions options;
    options.installer_age_days = 30;
    options.include_language_packs = false;
    options.cancel = std::make_shared<std::atomic<bool>>(false);  // nothing raises it
    options.applications_root = context.applications_root;
    auto scanned = run_blocking(context.pool, [&options]() { return junk::scan_junk(options); });
    if (!scanned) {
        context.err << failure_line("Task error:", scanned.error());
        return 1;
    }
    if (!*scanned) {
        context.err << failure_line("Junk scan failed:", scanned->error());
        return 1;
    }
    // As the application's scan does: rows the guard would refuse are never offered, so an
    // ordinary --apply does not end in a refusal (macOS-managed caches such as Safari's).
    const auto categories = junk::retain_removable_items(std::move(**scanned));
    context.out << paint(code::bold, "Junk Cleaner") << '\n';
    if (categories.empty()) {
        context.out << "  " << paint(code::green, "Nothing found.") << '\n';
        return 0;
    }
    print_category_listing(context.out, categories, 10);
    const std::uint64_t safe_total = items_size(collect_safe_items(categories));
    context.out << '\n'
                << "  "
                << paint(code::bold, format_size(categories_size(categories)) + " total (" + format_size(safe_total)
                                         + " safe-to-clean)")
                << '\n';
    return apply_or_preview(context, categories, command.apply, "cli_junk");
}

}  // namespace brisklane::cli
