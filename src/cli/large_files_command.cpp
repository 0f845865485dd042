/*
 * Finds big, old files, prints them and on request moves them to the Trash. The roots are chosen
 * first, the files below them collected, then selected by size and age, and the selection is
 * passed through a last filter that settles the list. The listing, the total and the move all use
 * that filtered list, so the files moved are the ones reported. An empty list ends the run with
 * status 0, and without --apply it ends after the listing.
 */
#include "cli/large_files_command.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <ostream>

#include "cli/home_path.h"
#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/errcode.h"
#include "safety/clean_engine.h"
#include "storage/ignored_folders.h"
#include "storage/large_files.h"

namespace brisklane::cli {
namespace {

// Caps the printed rows only: of 250 files, 100 are printed and "… and 150 more" follows, while
// the summary and the move cover all 250.
constexpr std::size_t kPrintedFiles = 100;

void print_header(std::ostream& out, const LargeFiles& command)
{
    const std::string label = command.path ? terminal_safe(*command.path) : "home folder";
    out << paint(code::bold, "Finding large files (≥") << ' '
        << paint(code::cyan, std::to_string(command.threshold_mb) + " MB, ≥" + std::to_string(command.min_age_days) + "d old")
        << ' ' << paint(code::bold, ") under " + label) << '\n';
}

void print_listing(std::ostream& out, const std::vector<storage::LargeFile>& files, std::uint64_t total)
{
    for (std::size_t i = 0; i < files.size() && i < kPrintedFiles; ++i)
        out << "  " << align_right(format_size(files[i].size), 10) << "  "
            << paint(code::dim, std::to_string(files[i].age_days) + "d") << "  " << terminal_safe(files[i].path) << '\n';
    if (files.size() > kPrintedFiles)
        out << "  " << paint(code::dim, "… and " + std::to_string(files.size() - kPrintedFiles) + " more") << '\n';
    out << '\n'
        << "  " << paint(code::bold, std::to_string(files.size()) + " files, " + format_size(total) + " total") << '\n';
}

// std::time gives -1 when the clock cannot be read; that and any other negative time become 0, so
// ages are never reckoned from a negative moment.
std::int64_t now_seconds()
{
    const std::time_t now = std::time(nullptr);
    return now < 0 ? 0 : static_cast<std::int64_t>(now);
}

}  // namespace

std::uint8_t run_large_files(const CliContext& context, const LargeFiles& command)
{
    print_header(context.out, command);
    std::vector<std::filesystem::path> roots;
    if (command.path) {
        // Checked before the path is made absolute, so the message quotes the folder as the
        // command holds it.
        if (auto problem = folder_problem(*command.path)) {
            context.err << failure_line("Error:", *problem);
            return 1;
        }
        // Absolute, so that the session records paths a restore can put back from anywhere.
        roots.push_back(absolute_path_text(*command.path));
    } else {
        const auto home = core::home_env();
        if (!home) {
            context.err << failure_line("Large-files scan failed:", "HOME environment variable is not set");
            return 1;
        }
        roots = storage::large_file_home_roots(*home);
    }

    storage::CollectOptions options;
    options.roots = roots;
    // The collector is given a flag that starts lowered, and nothing in this command raises it.
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    options.skip_names.assign(storage::kScanSkipDirNames.begin(), storage::kScanSkipDirNames.end());
    auto collected = run_blocking(context.pool, [&options]() { return storage::collect_files(options); });
    if (!collected) {
        context.err << failure_line("Task error:", collected.error());
        return 1;
    }
    // The outer value tells whether the task ran, the inner one whether the collection succeeded;
    // each has its own label so the reader can tell them apart.
    if (!*collected) {
        context.err << failure_line("Large-files scan failed:", collected->error());
        return 1;
    }
    auto selected = storage::select_large_files(**collected, storage::large_min_size_bytes(command.threshold_mb),
                                                command.min_age_days, now_seconds());
    // The view's safety pass, so both list the same files at the same sizes.
    auto sized = run_blocking(context.pool, [&selected, &command]() {
        // The selection is given up to the filter here, so `selected` must not be read afterwards;
        // the list to use is `sized`.
        return storage::filter_large_files(std::move(selected), command.threshold_mb);
    });
    if (!sized) {
        context.err << failure_line("Task error:", sized.error());
        return 1;
    }
    // A reference into `sized`, which therefore has to stay alive and unchanged until the paths
    // have been copied and the list printed.
    const std::vector<storage::LargeFile>& files = *sized;
    if (files.empty()) {
        context.out << paint(code::green, "  No matching large/old files found.") << '\n';
        return 0;
    }
    std::uint64_t total = 0;
    for (const auto& file : files)
        total = core::saturating_add(total, file.size);
    print_listing(context.out, files, total);

    if (!command.apply) {
        context.out << "  " << paint(code::yellow, "DRY RUN — nothing was deleted. Re-run with --apply to move these to Trash.") << '\n';
        return 0;
    }
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& file : files)
        paths.push_back(file.path);
    auto outcome = run_blocking(context.pool, [&paths]() { return safety::clean_paths(paths, "cli_large_files"); });
    if (!outcome) {
        context.err << failure_line("Task error:", outcome.error());
        return 1;
    }
    // Any message ends the run with status 1 and without the moved size, since `total` counts
    // every listed file, those that stayed included.
    if (outcome->message) {
        context.err << "  " << failure_line("Some items could not be moved:", core::render_plain_error(*outcome->message));
        return 1;
    }
    context.out << "  " << paint(code::green, "Moved " + format_size(total) + " to Trash (recoverable).") << '\n';
    return 0;
}

}  // namespace brisklane::cli
