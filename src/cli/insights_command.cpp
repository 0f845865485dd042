/*
 * Runs the storage analysis of the home folder and prints its summary as a table. The analysis is
 * one task on the context's pool, and the rows are printed only once it has returned a report.
 * When it fails, nothing but the opening notice reaches standard output: the reason goes to
 * standard error and the status is 1.
 */
#include "cli/insights_command.h"

#include <ostream>
#include <string>
#include <string_view>

#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "insights/insights.h"

namespace brisklane::cli {
namespace {

// Sets the label in 22 places, the count in 6 and the size in 10 so the rows line up; the longest
// label used, "Duplicates by samples", has 21 characters and still fits.
void print_row(std::ostream& out, std::string_view label, const insights::InsightsCategorySummary& summary)
{
    out << "  " << align_left(label, 22) << ' ' << align_right(std::to_string(summary.count), 6) << "  "
        << align_right(format_size(summary.total_size), 10) << '\n';
}

// The duplicate figures leave out copies among files that could not be read, so the report
// says so beside them.
std::string unread_note(std::uint64_t unread)
{
    const std::string files = unread == 1 ? "1 file could not be read" : std::to_string(unread) + " files could not be read";
    return files + ", so copies among them are missing from the duplicates.";
}

}  // namespace

void print_insights(std::ostream& out, const insights::StorageInsights& report)
{
    out << '\n' << paint(code::bold, "Storage Insights") << '\n';
    print_row(out, "Duplicates", report.duplicates);
    print_row(out, "Duplicates by samples", report.sampled_duplicates);
    print_row(out, "Stale > 3 months", report.stale.over_3_months);
    print_row(out, "Stale > 6 months", report.stale.over_6_months);
    print_row(out, "Stale > 1 year", report.stale.over_1_year);
    print_row(out, "Caches", report.caches);
    print_row(out, "Logs", report.logs);
    print_row(out, "Large files (>50 MB)", report.large_files);
    if (report.duplicate_unread_files > 0)
        out << "  " << paint(code::dim, unread_note(report.duplicate_unread_files)) << '\n';
    out << '\n' << "  " << paint(code::bold, "Safely reclaimable: " + format_size(report.total_safe_reclaimable)) << '\n';
    out << "  " << paint(code::dim, "Read-only. Use `jvq junk --apply` or `jvq duplicates` to act on it.") << '\n';
}

std::uint8_t run_insights(const CliContext& context)
{
    // Flushed at once, since the stream may be buffered and the reader would otherwise see nothing
    // while the analysis runs.
    context.out << paint(code::bold, "Analyzing your home folder (this can take a minute)…") << '\n' << std::flush;
    const insights::InsightsRequest request{
        .scan_id = std::nullopt,
        .emit = {},
        .applications_root = context.applications_root,
        .scan_junk = {},
    };
    auto report = run_blocking(context.pool, [&request]() { return insights::build_storage_insights(request); });
    if (!report) {
        context.err << failure_line("Insights failed:", report.error());
        return 1;
    }
    // Two layers can fail: the outer value tells whether the task itself ran, the inner one
    // whether the analysis gave a report. Both are checked before `**report` is read.
    if (!*report) {
        context.err << failure_line("Insights failed:", report->error());
        return 1;
    }
    print_insights(context.out, **report);
    return 0;
}

}  // namespace brisklane::cli
