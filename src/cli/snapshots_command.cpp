/*
 * Runs the caller's lister in a pool task and prints what it found. Failures come in two layers,
 * the task's and the listing's, and each has its own heading and ends with status 1. An empty list
 * is a success with its own line.
 */
#include "cli/snapshots_command.h"

#include "cli/paint.h"
#include "cli/text_format.h"

namespace brisklane::cli {

void print_snapshot_report(std::ostream& out, const std::vector<storage::LocalSnapshot>& snapshots)
{
    out << paint(code::bold, "Local APFS snapshots") << '\n';
    if (snapshots.empty()) {
        out << paint(code::green, "  None found.") << '\n';
        return;
    }
    for (const storage::LocalSnapshot& snapshot : snapshots) {
        const std::string& label = snapshot.display_date.empty() ? snapshot.name : snapshot.display_date;
        // The tag holds paint's own escape codes, so it must not go through terminal_safe, which
        // would print the ESC byte as "\x1B".
        const std::string tag = snapshot.system_managed ? paint(code::dim, "system-managed — safe to leave")
                                                        : paint(code::yellow, "Time Machine — reclaimable in the app");
        // The names come from a tool's output: no control character reaches the terminal.
        out << "  " << terminal_safe(label) << "  " << tag << '\n';
    }
}

std::uint8_t run_snapshots(const CliContext& context, const SnapshotLister& list)
{
    const auto task = run_blocking(context.pool, [&] { return list(); });
    if (!task) {
        context.err << paint(code::red, "Task error:") << ' ' << task.error() << '\n';
        return 1;
    }
    // The inner result may be read only after the outer check has passed.
    if (!*task) {
        context.err << paint(code::red, "Could not list snapshots:") << ' ' << task->error() << '\n';
        return 1;
    }
    print_snapshot_report(context.out, **task);
    return 0;
}

}  // namespace brisklane::cli
