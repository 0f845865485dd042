/*
 * Checks the folder, runs the content scan on the blocking pool, and prints the groups with a
 * summary. Status 0 needs a scan that read every file: a failed check, a failed task, a scan error
 * or unread files each give 1. Finding duplicates is not a failure.
 */
#include "cli/duplicates_command.h"

#include <atomic>
#include <memory>
#include <ostream>

#include "cli/home_path.h"
#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "core/byte_sum.h"
#include "duplicates/duplicates.h"

namespace brisklane::cli {
namespace {

// Limits the printed groups only; the summary still covers all of them.
constexpr std::size_t kPrintedGroups = 50;

void print_group(std::ostream& out, const duplicates::DuplicateGroup& group)
{
    // One is added for the kept original, which is not in the duplicates list: two duplicates
    // print as "3 ×".
    out << '\n'
        << "  " << paint(code::bold, std::to_string(group.duplicates.size() + 1)) << " × " << format_size(group.size) << "  "
        << paint(code::yellow, "(reclaim " + format_size(group.wasted_space) + ")") << '\n';
    out << "    " << paint(code::green, "keep") << ' ' << paint(code::dim, terminal_safe(group.original.path))
        << (group.original.tracked_git_asset ? paint(code::yellow, " [git-tracked]") : "") << '\n';
    for (const auto& copy : group.duplicates)
        out << "    " << paint(code::red, "dup ") << "  " << terminal_safe(copy.path)
            << (copy.tracked_git_asset ? paint(code::yellow, " [git-tracked — review before deleting]") : "") << '\n';
}

// A scan that could not read every file is not a complete answer: the line says so beside the
// report (which is often sent to a file), and the status says so to a script.
std::uint8_t report_unread(std::ostream& out, std::uint64_t unread)
{
    const std::string files = unread == 1 ? "1 file could not be read" : std::to_string(unread) + " files could not be read";
    out << "  " << paint(code::yellow, files + ", so the scan is incomplete: copies among them are not listed.") << '\n';
    return 1;
}

}  // namespace

std::uint8_t run_duplicates(const CliContext& context, const Duplicates& command)
{
    context.out << paint(code::bold, "Finding duplicates under") << ' ' << paint(code::cyan, terminal_safe(command.path)) << '\n';
    // Tested before the scan starts, so a wrong path is reported with its own message and costs no
    // pool task.
    if (auto problem = folder_problem(command.path)) {
        context.err << failure_line("Error:", *problem);
        return 1;
    }
    const duplicates::ContentScanRequest request{
        .roots = {command.path},
        .skip_dev_dirs = true,
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .progress = {},
        .log = &context.err,
    };
    // The request is captured by reference, so it must stay alive until run_blocking has returned
    // the outcome.
    auto found = run_blocking(context.pool, [&request]() { return duplicates::find_content_duplicates(request); });
    if (!found) {
        context.err << failure_line("Task error:", found.error());
        return 1;
    }
    if (!*found) {
        context.err << failure_line("Error:", found->error());
        return 1;
    }
    const auto& groups = (*found)->groups;
    const std::uint64_t unread = (*found)->unread_files;
    // The all-clear line needs both conditions: with unread files, an empty list does not show
    // that there are no copies.
    if (groups.empty() && unread == 0) {
        context.out << paint(code::green, "  No duplicates found.") << '\n';
        return 0;
    }
    if (groups.empty())
        return report_unread(context.out, unread);
    std::uint64_t reclaimable = 0;
    // Goes through every group, not just the printed ones: with 60 groups, 50 are printed and all
    // 60 are added to reclaimable.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i < kPrintedGroups)
            print_group(context.out, groups[i]);
        reclaimable = core::saturating_add(reclaimable, groups[i].wasted_space);
    }
    context.out << '\n'
                << "  "
                << paint(code::bold, std::to_string(groups.size()) + " duplicate groups, " + format_size(reclaimable) + " reclaimable")
                << '\n';
    // Comes after the summary, so the groups that were found are shown in full even though the
    // status becomes 1.
    return unread == 0 ? 0 : report_unread(context.out, unread);
}

}  // namespace brisklane::cli
