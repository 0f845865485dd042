#pragma once  // src/cli/insights_command.h: `jvq insights`, the storage-insights summary of the home folder
#include <cstdint>

#include "cli/cli_context.h"
#include "insights/insights_report.h"

namespace brisklane::cli {

// The summary table of a report: eight rows (verified duplicate groups, groups matched by
// samples, the three stale tiers, caches, logs, large files), each count beside its own size;
// a note when the duplicate comparison could not read every file; the safely reclaimable total
// and the read-only hint.
void print_insights(std::ostream& out, const insights::StorageInsights& report);

// Runs the analysis of the home folder (no scan identifier, no progress events) and prints its
// summary. Read-only. Gives the exit status: 0, or 1 with "Insights failed:" on standard error.
[[nodiscard]] std::uint8_t run_insights(const CliContext& context);

}  // namespace brisklane::cli
