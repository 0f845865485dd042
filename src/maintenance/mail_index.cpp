/*
 * Resets Mail's search index by finding its files in the home folder's version folders and moving
 * them to the Trash, once Mail is known not to run and the home folder is known.
 */
#include "maintenance/mail_index.h"

#include <algorithm>
#include <system_error>

#include "core/app_paths.h"
#include "core/runner.h"
#include "core/text.h"
#include "safety/trash.h"

namespace brisklane::maintenance {
namespace {

constexpr std::uint32_t kPgrepLimitSecs = 10;

// A pgrep that cannot start counts as Mail not running, as the reset then simply tries.
bool mail_is_running()
{
    core::Command command;
    command.program = "pgrep";
    command.args = {"-x", "Mail"};
    auto run = core::run_command(command, kPgrepLimitSecs);
    // pgrep exits with 0 only when a process matched, so a run that timed out or failed also reads
    // as not running.
    return run && run->wait_status == 0;
}

// The entries of `dir` whose names (as text) begin with `prefix`; nothing when it cannot be listed.
std::vector<std::filesystem::path> entries_starting_with(const std::filesystem::path& dir, std::string_view prefix)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A failing increment ends the loop, and the entries found before it are still returned.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (core::lossy_utf8(it->path().filename().string()).starts_with(prefix))
            found.push_back(it->path());
    return found;
}

}  // namespace

std::vector<std::filesystem::path> find_mail_index_files(const std::filesystem::path& home)
{
    std::vector<std::filesystem::path> files;
    // The prefix "Envelope Index" also takes in companion files such as "Envelope Index-wal". A
    // folder that starts with "V" but has no MailData adds nothing.
    for (const auto& version : entries_starting_with(home / "Library/Mail", "V"))
        for (auto& file : entries_starting_with(version / "MailData", "Envelope Index"))
            files.push_back(std::move(file));
    std::sort(files.begin(), files.end());
    return files;
}

std::expected<MaintenanceResult, std::string> reset_mail_index()
{
    // Comes first because a running Mail could still have the index files open while they are
    // moved.
    if (mail_is_running())
        return std::unexpected(std::string("Quit Mail first, then try again."));
    const auto home = core::home_env();
    if (!home || home->empty())
        return std::unexpected(std::string("HOME not set"));
    const auto files = find_mail_index_files(*home);
    if (files.empty())
        return std::unexpected(std::string("No Mail index found. Mail may be unused, or Brisklane needs Full Disk Access."));
    // count_if goes through the whole list, so a file that cannot be moved does not keep the later
    // ones from being tried.
    const auto moved = std::count_if(files.begin(), files.end(), [](const auto& file) {
        return safety::trash_item_safely(file).has_value();
    });
    if (moved == 0)
        return std::unexpected(std::string("Couldn't move the Mail index. Check Full Disk Access."));
    return MaintenanceResult{"reindex-mail", false, "Mail index reset. Open Mail and it will rebuild its search index."};
}

}  // namespace brisklane::maintenance
