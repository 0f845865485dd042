/*
 * Moves the program's files from their macOS-style places to the XDG ones, one rename per place,
 * and records in the program log what could not be moved. The list of pairs drives the run: each
 * pair is checked, its target's parent folders are made, the rename is tried, and the folders left
 * empty above the source are removed. The file system is the only state, so a repeated run finds
 * moved places gone and does nothing for them.
 */
#include "core/earlier_places.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/text.h"
#include "core/time_text.h"
#include "platform/os_error.h"

namespace brisklane::core {
namespace {

namespace fs = std::filesystem;

// lstat makes a dangling symbolic link count as present. Any failure to look reads as absent.
bool exists_unfollowed(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Compares whole components, so /home/ab is not below /home/a, and a folder is not below itself.
// That last rule keeps the removal loop from reaching home.
bool is_below(const fs::path& path, const fs::path& folder)
{
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end();
}

// rmdir removes a folder only when it is empty, so nothing but empty folders can go.
void remove_emptied_folders(const fs::path& moved, const fs::path& home)
{
    for (fs::path folder = moved.parent_path(); is_below(folder, home); folder = folder.parent_path())
        if (::rmdir(folder.c_str()) != 0)
            return;
}

PlaceMoveResult both_kept(const EarlierPlace& place)
{
    return {PlaceMove::BothKept,
            "Left " + path_text(place.from) + " where it is: " + path_text(place.to) + " exists already, and the program uses that"};
}

PlaceMoveResult failed(const EarlierPlace& place, const std::string& reason)
{
    return {PlaceMove::Failed,
            "Could not move " + path_text(place.from) + " to " + path_text(place.to) + ": " + reason + "; it stays where it is"};
}

}  // namespace

std::vector<EarlierPlace> earlier_places(const fs::path& home)
{
#ifdef __APPLE__
    (void)home;
    return {};
#else
    const OwnPlaces earlier = macos_places(home);
    const OwnPlaces now = xdg_places(home);
    // The data folder has to come first: moving the usage, which goes into it, would create that
    // folder and turn the data move into BothKept.
    return {{earlier.data, now.data},
            {earlier.agent_usage, now.agent_usage},
            {earlier.scheduled_run_log, now.scheduled_run_log},
            {earlier.cache, now.cache}};
#endif
}

PlaceMoveResult move_earlier_place(const EarlierPlace& place, const fs::path& home)
{
    if (!exists_unfollowed(place.from))
        return {};
    if (exists_unfollowed(place.to))
        return both_kept(place);
    if (auto made = create_private_folders(place.to.parent_path()); !made)
        return failed(place, made.error());
    // The checks above can be outdated by now if another program runs, so RENAME_NOREPLACE makes
    // the kernel decide in one step.
    if (::renameat2(AT_FDCWD, place.from.c_str(), AT_FDCWD, place.to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return {};  // another of our programs moved it first
        if (error == EEXIST || error == ENOTEMPTY)
            return both_kept(place);
        return failed(place, platform::os_error_text(error));
    }
    remove_emptied_folders(place.from, home);
    return {PlaceMove::Moved, {}};
}

void note_in_program_log(const fs::path& home, std::string_view note)
{
    const fs::path log = own_places(home).program_log;
    auto old = read_file_if_exists(log);
    // An unreadable log is left alone, because the write below replaces the whole file and would
    // drop its old lines.
    if (!old)
        return;
    std::string text = old->value_or("");
    // Lines begin with a time that differs at each start, so only their ends are compared.
    for (std::string_view line : split_lines(text))
        if (line.ends_with(note))
            return;
    if (!text.empty() && !text.ends_with('\n'))
        text += '\n';
    text += rfc3339_utc(unix_now()) + " " + std::string(note) + "\n";
    (void)write_atomic_private(log, text);
}

std::vector<PlaceMoveResult> move_earlier_places(const fs::path& home)
{
    std::vector<PlaceMoveResult> results;
    for (const EarlierPlace& place : earlier_places(home)) {
        results.push_back(move_earlier_place(place, home));
        if (!results.back().note.empty())
            note_in_program_log(home, results.back().note);
    }
    return results;
}

}  // namespace brisklane::core
