/*
 * Lists junk categories, adds up their sizes and moves their safe items to the Trash. Only items
 * marked `safe_default` go on from the listing to a clean: they are turned into paths, the paths
 * this program holds open are left out, and the rest goes to the clean engine. Each blocking step
 * runs on the context's pool, and a failure in one ends the run with status 1 before the next
 * begins. Sums saturate, so a huge total stays at the largest value instead of wrapping to a small
 * one.
 */
#include "cli/junk_listing.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "cli/paint.h"
#include "cli/text_format.h"
#include "junk/junk_clean.h"
#include "safety/clean_engine.h"
#include "core/errcode.h"
#include "core/number_text.h"

namespace brisklane::cli {

namespace {

// Compares `b` with the room left above `a`, so the test itself cannot overflow: with `a` one
// below the maximum and `b` 3, the room is 1 and the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A green tick marks what --apply would take; a row with a yellow "!" is listed, but
// collect_safe_items passes it over.
void print_item_row(std::ostream& out, const junk::JunkItem& item)
{
    const std::string mark = item.safe_default ? paint(code::green, "✓") : paint(code::yellow, "!");
    out << "    " << mark << ' ' << align_right(format_size(item.size), 10) << "  " << shown_path(item.path) << '\n';
}

// What the clean freed and what waits in a volume's own Trash: a move into the Trash of the
// volume the item lies on takes nothing off that volume until that Trash is emptied, so it is
// not called cleaned.
void print_cleaned(std::ostream& out, std::uint64_t total, const std::vector<junk::VolumeTrashShare>& kept)
{
    std::uint64_t kept_total = 0;
    for (const auto& share : kept)
        kept_total = saturating_add(kept_total, share.bytes);
    // Guards the unsigned subtraction: a total of 10 GB with 3 GB kept on volumes leaves 7 GB
    // cleaned, and a kept sum at or above the total gives 0 rather than wrapping.
    const std::uint64_t cleaned = total > kept_total ? total - kept_total : 0;
    // With nothing cleaned this line is dropped when volume lines follow, but printed when `kept`
    // is empty, so a finished clean reports at least one line.
    if (cleaned > 0 || kept.empty())
        out << "  " << paint(code::green, "Cleaned " + format_size(cleaned) + " — moved to Trash (recoverable).") << '\n';
    for (const auto& share : kept)
        out << "  "
            << paint(code::yellow, "Moved " + format_size(share.bytes) + " to the Trash of the volume at " + shown_path(share.top)
                                       + " (recoverable) — freed only when that Trash is emptied.")
            << '\n';
}

}  // namespace

std::vector<junk::JunkItem> collect_safe_items(const std::vector<junk::JunkCategory>& categories)
{
    std::vector<junk::JunkItem> safe;
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (item.safe_default)
                safe.push_back(item);
    return safe;
}

std::uint64_t items_size(const std::vector<junk::JunkItem>& items)
{
    std::uint64_t total = 0;
    for (const auto& item : items)
        total = saturating_add(total, item.size);
    return total;
}

std::uint64_t categories_size(const std::vector<junk::JunkCategory>& categories)
{
    std::uint64_t total = 0;
    for (const auto& category : categories)
        total = saturating_add(total, category.total_size);
    return total;
}

std::vector<std::string> paths_to_clean(const std::vector<junk::JunkItem>& items)
{
    std::vector<std::string> paths;
    for (const auto& item : items) {
        // An item with targets stands for those alone, and its own path is not added; without
        // targets the loop below adds nothing. Each item thus gives at least one path, which the
        // check in apply_or_preview relies on: an empty list would make its all_of true and drop
        // the item as wholly left in place.
        if (item.targets.empty())
            paths.push_back(item.path.string());
        for (const auto& target : item.targets)
            paths.push_back(target.string());
    }
    return paths;
}

std::string shown_path(const std::filesystem::path& path)
{
    return terminal_safe(path.native());
}

void print_category_listing(std::ostream& out, const std::vector<junk::JunkCategory>& categories,
                            std::optional<std::size_t> row_limit)
{
    for (const auto& category : categories) {
        // Formatted: g++ 12 warns of an unbounded memcpy in `"(" + std::string`, a false positive.
        out << '\n'
            << "  " << paint(code::cyan, paint(code::bold, terminal_safe(category.label))) << ' '
            << paint(code::dim, fmt::format("({})", format_size(category.total_size))) << '\n';
        // With a limit of 10 and 14 items, 10 rows are printed and the closing line says 4 more;
        // without a limit that line does not appear. The total in the heading is the category's
        // own figure, not a sum of the rows shown.
        const std::size_t shown = row_limit ? std::min(*row_limit, category.items.size()) : category.items.size();
        for (std::size_t i = 0; i < shown; ++i)
            print_item_row(out, category.items[i]);
        if (shown < category.items.size())
            out << "    " << paint(code::dim, "… and " + core::integer_text(std::uint64_t{category.items.size() - shown}) + " more")
                << '\n';
    }
}

std::uint8_t apply_or_preview(const CliContext& context, const std::vector<junk::JunkCategory>& categories,
                              bool apply, std::string_view reason)
{
    if (!apply) {
        context.out << "  " << paint(code::yellow, "DRY RUN — nothing was deleted. Re-run with --apply to clean safe items.")
                    << '\n';
        return 0;
    }
    auto safe = collect_safe_items(categories);
    auto paths = paths_to_clean(safe);
    // `paths` is shared by reference because the same list, less the held paths, is what
    // clean_paths receives below; the result names the paths that stay.
    auto in_use = run_blocking(context.pool, [&paths]() { return junk::leave_out_held_paths(paths); });
    if (!in_use) {
        context.err << failure_line("Task error:", in_use.error());
        return 1;
    }
    if (!in_use->empty()) {
        // An item all of whose paths stay is neither cleaned nor counted.
        std::erase_if(safe, [&](const junk::JunkItem& item) {
            return std::ranges::all_of(paths_to_clean({item}),
                                       [&](const std::string& path) { return std::ranges::find(*in_use, path) != in_use->end(); });
        });
        context.out << "  "
                    << paint(code::yellow, "Left " + core::integer_text(std::uint64_t{in_use->size()})
                                               + " item(s) in place: this program has them open.")
                    << '\n';
    }
    if (paths.empty()) {
        context.out << "  " << paint(code::yellow, "No safe-to-clean items to apply.") << '\n';
        return 0;
    }
    // The figures reported are what the scan measured, so they match the listing just printed.
    const std::uint64_t safe_total = items_size(safe);
    // Where the items wait is read while they are still in place.
    const auto kept = run_blocking(context.pool, [&safe]() { return junk::volume_trash_shares(safe); });
    if (!kept) {
        context.err << failure_line("Task error:", kept.error());
        return 1;
    }
    auto outcome = run_blocking(context.pool, [&paths, reason]() { return safety::clean_paths(paths, reason); });
    if (!outcome) {
        context.err << failure_line("Task error:", outcome.error());
        return 1;
    }
    // A message means that some items were not cleaned, so no size is reported: `safe_total` would
    // count those items too.
    if (outcome->message) {
        context.err << "  " << failure_line("Some items could not be cleaned:", core::render_plain_error(*outcome->message));
        return 1;
    }
    print_cleaned(context.out, safe_total, *kept);
    return 0;
}

std::string failure_line(std::string_view label, std::string_view message)
{
    return paint(code::red, label) + " " + terminal_safe(message) + "\n";
}

}  // namespace brisklane::cli
