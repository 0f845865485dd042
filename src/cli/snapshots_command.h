#pragma once  // src/cli/snapshots_command.h: `jvq snapshots`, the boot volume's local snapshots as text

#include <cstdint>
#include <expected>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "storage/local_snapshots.h"

namespace brisklane::cli {

using SnapshotLister = std::function<std::expected<std::vector<storage::LocalSnapshot>, std::string>()>;

// "Local APFS snapshots", then one line per snapshot (its readable date, else its name, and
// whether the app can reclaim it) or "  None found.". Pure; colours per `paint`.
void print_snapshot_report(std::ostream& out, const std::vector<storage::LocalSnapshot>& snapshots);

// Lists with `list` in one task on the runtime's pool and prints the report (status 0). A dead
// task prints "Task error: …", a failed listing "Could not list snapshots: …", both on standard
// error with status 1. Read-only.
[[nodiscard]] std::uint8_t run_snapshots(const CliContext& context, const SnapshotLister& list);

}  // namespace brisklane::cli
