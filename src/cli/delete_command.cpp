#include "cli/delete_command.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/home_path.h"
#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "safety/clean_engine.h"
#include "core/errcode.h"
#include "core/number_text.h"

namespace brisklane::cli {

namespace {

// Whether anything is at `path`, a dangling link included (the link itself would be moved).
bool entry_exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// The engine passes over paths that are not there; a mistyped name must not read as "Done".
std::vector<std::string> missing_path_problems(const std::vector<std::string>& paths)
{
    std::vector<std::string> problems;
    for (const auto& path : paths)
        if (!entry_exists(path))
            problems.push_back("Path does not exist: " + path);
    return problems;
}

}  // namespace

std::uint8_t run_delete(const CliContext& context, const Delete& command)
{
    // A relative path would be recorded as given, and a restore would then put the item back
    // relative to wherever the restoring process runs.
    std::vector<std::string> paths;
    for (const auto& path : command.paths)
        paths.push_back(absolute_path_text(path));

    context.out << paint(code::bold, "Moving to Trash:") << ' '
                << paint(code::dim, core::integer_text(std::uint64_t{paths.size()}) + " item(s)") << '\n';
    for (const auto& path : paths)
        context.out << "  " << paint(code::red, "trash") << ' ' << terminal_safe(path) << '\n';

    std::vector<std::string> problems = missing_path_problems(paths);
    auto outcome = run_blocking(context.pool, [&paths]() { return safety::clean_paths(paths, "cli_delete"); });
    if (!outcome) {
        context.err << failure_line("Task error:", outcome.error());
        return 1;
    }
    if (outcome->message)
        problems.insert(problems.begin(), core::render_plain_error(*outcome->message));
    if (!problems.empty()) {
        std::string message;
        for (const auto& problem : problems)
            message += (message.empty() ? "" : " ") + problem;
        context.err << "  " << failure_line("Some items could not be moved:", message);
        return 1;
    }
    context.out << "  " << paint(code::green, "Done — items moved to Trash (recoverable).") << '\n';
    return 0;
}

}  // namespace brisklane::cli
