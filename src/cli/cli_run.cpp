/*
 * Turns the argument words into an exit status in two steps: parse_command_line gives one
 * CliCommand or an error message, and run_command then sends that command to the run_ function for
 * its type. The context passes through untouched, so output, errors and the blocking pool all come
 * from the caller. Nothing runs when parsing fails.
 */
#include "cli/cli_run.h"

#include <ostream>
#include <string_view>

#include "cli/delete_command.h"
#include "cli/dev_junk_command.h"
#include "cli/duplicates_command.h"
#include "cli/diff_command.h"
#include "cli/help_text.h"
#include "cli/insights_command.h"
#include "cli/junk_command.h"
#include "cli/junk_listing.h"
#include "cli/large_files_command.h"
#include "cli/monitor_command.h"
#include "cli/snapshots_command.h"
#include "cli/paint.h"
#include "cli/protect_command.h"
#include "cli/scan_command.h"
#include "cli/schedule_command.h"
#include "monitor/sampler.h"

namespace brisklane::cli {

namespace {

// Holds one overload for each alternative of CliCommand, so std::visit compiles only while the two
// match: a new command type needs its overload here. The context is kept by reference and must
// outlive the runner, which run_command builds just for the visit.
struct CommandRunner {
    const CliContext& context;

    std::uint8_t operator()(const Help&) const
    {
        context.out << help_text();
        return 0;
    }
    std::uint8_t operator()(const Junk& command) const { return run_junk(context, command); }
    std::uint8_t operator()(const DevJunk& command) const { return run_dev_junk(context, command); }
    std::uint8_t operator()(const Diff&) const { return run_diff(context); }
    std::uint8_t operator()(const Delete& command) const { return run_delete(context, command); }
    std::uint8_t operator()(const Scan& command) const { return run_scan(context, command); }
    std::uint8_t operator()(const Insights&) const { return run_insights(context); }
    std::uint8_t operator()(const Duplicates& command) const { return run_duplicates(context, command); }
    std::uint8_t operator()(const LargeFiles& command) const { return run_large_files(context, command); }
    std::uint8_t operator()(const Protect& command) const { return run_protect(context, command); }
    std::uint8_t operator()(const Monitor&) const
    {
        // Both readers are handed over as callables, not as results, so run_monitor decides when a
        // reading is taken.
        return run_monitor(context, monitor::take_system_snapshot, [] { return monitor::read_power_and_disk_health(); });
    }
    std::uint8_t operator()(const Snapshots&) const { return run_snapshots(context, storage::tmutil_list_local_snapshots); }
    // The three schedule types share one entry point, run_schedule, and each call gets a newly
    // obtained agent environment.
    std::uint8_t operator()(const ScheduleShow& command) const { return run_schedule(context, command, cli_agent_environment()); }
    std::uint8_t operator()(const ScheduleOff& command) const { return run_schedule(context, command, cli_agent_environment()); }
    std::uint8_t operator()(const ScheduleSet& command) const { return run_schedule(context, command, cli_agent_environment()); }
};

}  // namespace

std::uint8_t cli_run(const CliContext& context, const std::vector<std::string>& arguments)
{
    auto command = parse_command_line(arguments);
    if (!command) {
        context.err << failure_line("Error:", command.error()) << '\n';
        context.out << help_text();
        return 1;
    }
    // The error branch has returned, so the dereference has a command to read.
    return run_command(context, *command);
}

std::uint8_t run_command(const CliContext& context, const CliCommand& command)
{
    return std::visit(CommandRunner{context}, command);
}

}  // namespace brisklane::cli
