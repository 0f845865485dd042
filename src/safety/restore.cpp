#include "safety/restore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>
#include <vector>

#include "core/byte_sum.h"
#include "core/file_read.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "safety/restore_entry.h"
#include "safety/sizes.h"
#include "core/text.h"
#include "safety/trash.h"
#include "safety/tree_at.h"
#include "platform/freedesktop_trash.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

bool is_plain_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

std::string own_name(std::string_view original_path)
{
    const std::size_t slash = original_path.rfind('/');
    return std::string(slash == std::string_view::npos ? original_path : original_path.substr(slash + 1));
}

// Stem and extension as restore matches them: the extension keeps its dot.
std::pair<std::string, std::string> split_at_dot(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::optional<struct stat> lstat_of(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

std::vector<std::string> trash_names(const fs::path& trash_dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(trash_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

bool same_bytes(const fs::path& a, const fs::path& b)
{
    const UniqueFd left(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const UniqueFd right(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return left && right && same_bytes_at(left.get(), right.get());
}

// restore_target_check, except that a folder standing at the original path is accepted when
// the Trash entry is a folder too: the two are then joined.
std::expected<Return, std::string> return_for(const std::string& original, const fs::path& trash_dir, const std::string& name)
{
    auto reason = restore_target_check(original, name);
    if (!reason)
        return Return::ToFreePath;
    if (*reason != kSomethingThere || !is_plain_name(name))
        return std::unexpected(std::move(*reason));
    const auto there = lstat_of(original);
    const auto here = lstat_of(trash_dir / name);
    if (there && here && S_ISDIR(there->st_mode) && S_ISDIR(here->st_mode))
        return Return::JoinFolder;
    if (there && here && S_ISREG(there->st_mode) && S_ISREG(here->st_mode) && same_bytes(original, trash_dir / name))
        return Return::AlreadyBack;
    return std::unexpected(std::move(*reason));
}

void note_unrestored(RestoreReport& report, std::string reason, std::uint64_t bytes, std::uint64_t count = 1)
{
    report.unrestored += count;
    report.unrestored_bytes = core::saturating_add(report.unrestored_bytes, bytes);
    if (!report.reason)
        report.reason = std::move(reason);
}

// The Trash entry `name` of `folder` stays there whole, for `reason`.
void note_entry_stays(RestoreReport& report, std::string reason, const fs::path& folder, const std::string& name)
{
    note_unrestored(report, std::move(reason), path_reclaimable_size(folder / name));
}

// What putting an item back did, told in `report`: back when anything came back, and what stayed
// in the Trash counted as found but not back.
void note_put_back(RestoreReport& report, const PutBack& done)
{
    if (done.back)
        ++report.restored;
    if (done.stayed_count != 0)
        note_unrestored(report, done.stayed.value_or(std::string(kSomethingThere)), done.stayed_bytes, done.stayed_count);
}

// True when the apparent length of the entry equals the recorded one (or none was recorded).
bool length_matches(const fs::path& entry, const std::optional<std::uint64_t>& length)
{
    return !length || apparent_size(entry) == *length;
}

// "report 4.pdf" for "report.pdf": the stem, one blank, digits, the extension — the names the
// move to the Trash gives when the item's own name is taken.
bool is_numbered_copy(std::string_view entry, std::string_view own)
{
    const auto [stem, extension] = split_at_dot(own);
    const std::string prefix = stem + " ";
    if (entry.size() <= prefix.size() + extension.size() || !entry.starts_with(prefix)
        || !entry.ends_with(extension))
        return false;
    const std::string_view digits = entry.substr(prefix.size(), entry.size() - prefix.size() - extension.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The renamed copy of a finished session's item: the matching entry whose modification time
// lies nearest the session's time, the first listed among equals.
std::optional<std::string> nearest_numbered_copy(const fs::path& trash_dir, const DeletedFile& file, std::int64_t when)
{
    const std::string own = own_name(file.original_path);
    std::optional<std::string> best;
    std::uint64_t best_score = 0;
    for (const std::string& name : trash_names(trash_dir)) {
        if (!is_numbered_copy(name, own) || !length_matches(trash_dir / name, file.length))
            continue;
        const auto st = lstat_of(trash_dir / name);
        const std::int64_t modified = st && st->st_mtim.tv_sec > 0 ? st->st_mtim.tv_sec : 0;
        const std::uint64_t score = modified > when ? static_cast<std::uint64_t>(modified) - static_cast<std::uint64_t>(when)
                                                    : static_cast<std::uint64_t>(when) - static_cast<std::uint64_t>(modified);
        if (!best || score < best_score) {
            best = name;
            best_score = score;
        }
    }
    return best;
}

// Where an item of a finished session lies in the Trash: the folder and the entry's name.
struct Found {
    fs::path folder;
    std::string source;
};

// The item's recorded name in the first of `folders` that holds it with the recorded length,
// else the renamed copy nearest the session's time in the first folder that has one.
std::optional<Found> find_in_trash(const std::vector<fs::path>& folders, const DeletedFile& file, const std::string& name,
                                   std::int64_t when)
{
    // Read without following: the item may itself be a link, even a dangling one.
    for (const fs::path& folder : folders) {
        if (!is_plain_name(name) || !lstat_of(folder / name))
            continue;
        if (length_matches(folder / name, file.length))
            return Found{folder, name};
        std::cerr << "Skipping restore of " << file.original_path << ": " << name
                  << " in the Trash no longer has the recorded length\n";
    }
    for (const fs::path& folder : folders)
        if (auto copy = nearest_numbered_copy(folder, file, when))
            return Found{folder, std::move(*copy)};
    return std::nullopt;
}

// An item that is in no Trash folder any more: put back by someone else (the desktop's Restore,
// or the user) when something stands at its path again, else emptied or deleted from the Trash.
void note_missing(RestoreReport& report, const std::string& original)
{
    if (lstat_of(original))
        ++report.put_back_elsewhere;
    else
        ++report.emptied;
}

// The entry `source` has left the Trash folder `folder`: its info file describes nothing now.
void forget_info(const fs::path& folder, const std::string& source)
{
    if (lstat_of(folder / source))
        return;  // part of a folder stayed: the desktop still lists it
    if (const auto info = platform::trashinfo_path_of(folder, source))
        ::unlink(info->c_str());
}

// The first of `folders` that holds the entry `name`, else the first of them: where a journal
// line of an older version, which names no folder, means.
fs::path holding_folder(const std::vector<fs::path>& folders, const std::string& name)
{
    for (const fs::path& folder : folders)
        if (is_plain_name(name) && lstat_of(folder / name))
            return folder;
    return folders.front();
}

// A clean stopped between an item's info file and its move leaves the info file of an entry that
// never arrived, which would keep its name taken. It goes when it names the item (or holds no
// readable Path) and its entry is not there.
void forget_unused_info(const fs::path& folder, const std::string& name, const std::string& original)
{
    const auto info = platform::trashinfo_path_of(folder, name);
    if (!info || lstat_of(folder / name))
        return;
    const auto text = core::read_file(*info);
    if (!text)
        return;
    const auto named = platform::trashinfo_original_path(*text);
    if (!named || *named == original || (!named->starts_with('/') && original.ends_with("/" + *named)))
        ::unlink(info->c_str());
}

// Restore by name of one item of a finished session, told in `report`.
void restore_by_name(const CleanupSession& session, const DeletedFile& file, const std::vector<fs::path>& folders,
                     const RestoreHooks& hooks, RestoreReport& report)
{
    const std::string name = file.trashed_name.value_or(own_name(file.original_path));
    const auto found = find_in_trash(folders, file, name, session.unix_timestamp);
    auto how = found ? return_for(file.original_path, found->folder, found->source)
                     : return_for(file.original_path, folders.front(), name);
    if (!how) {
        std::cerr << "Skipping restore of " << file.original_path << ": " << how.error() << '\n';
        if (found)
            note_entry_stays(report, how.error(), found->folder, found->source);
        else if (how.error() == kSomethingThere)
            note_missing(report, file.original_path);
        return;
    }
    // A volume's Trash that is not there at all is on a volume not connected now: the item is
    // still in it, and no folder is made for it on whatever lies at its path meanwhile.
    if (!found && file.trash_folder && !lstat_of(*file.trash_folder))
        return note_unrestored(report, "its Trash folder " + *file.trash_folder + " is not there (is its volume connected?)",
                               file.size);
    if (!found)
        return note_missing(report, file.original_path);
    auto back = put_entry_back(found->folder, found->source, file.original_path, *how, hooks);
    if (!back) {
        std::cerr << "Failed to restore " << core::lossy_utf8(file.original_path) << ": " << back.error() << '\n';
        note_entry_stays(report, back.error(), found->folder, found->source);
        return;
    }
    if (back->stayed)
        std::cerr << "Restored part of " << core::lossy_utf8(file.original_path) << "; " << back->stayed_count
                  << " item(s) stayed in the Trash: " << *back->stayed << '\n';
    note_put_back(report, *back);
    forget_info(found->folder, found->source);
}

// Silent variant for interrupted sessions: every failure passes the item over, and one whose
// entry was there but could not come back is counted as such.
void put_back(const fs::path& trash_dir, const std::string& name, const std::string& original, const RestoreHooks& hooks,
              RestoreReport& report)
{
    auto how = return_for(original, trash_dir, name);
    if (!how) {
        if (how.error() == kSomethingThere)
            note_entry_stays(report, how.error(), trash_dir, name);
        return;
    }
    auto back = put_entry_back(trash_dir, name, original, *how, hooks);
    if (!back) {
        note_entry_stays(report, back.error(), trash_dir, name);
        return;
    }
    note_put_back(report, *back);
    forget_info(trash_dir, name);
}

bool all_identical_files(const std::vector<fs::path>& candidates)
{
    if (candidates.size() < 2)
        return true;
    for (const fs::path& c : candidates) {
        const auto st = lstat_of(c);
        if (!st || !S_ISREG(st->st_mode) || !same_bytes(candidates.front(), c))
            return false;
    }
    return true;
}

// The names an entry is filed under: its own, and for "report 3.pdf" also "report.pdf".
std::vector<std::string> candidate_keys(const std::string& name)
{
    std::vector<std::string> keys{name};
    const auto [stem, extension] = split_at_dot(name);
    const std::size_t blank = stem.rfind(' ');
    if (blank != std::string::npos && blank > 0 && blank + 1 < stem.size()
        && std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(blank) + 1, stem.end(),
                       [](char c) { return c >= '0' && c <= '9'; }))
        keys.push_back(stem.substr(0, blank) + extension);
    return keys;
}

using GroupKey = std::pair<std::string, std::uint64_t>;  // (name, apparent length)

std::map<GroupKey, std::vector<fs::path>> trash_candidates(const std::vector<fs::path>& folders, std::int64_t since,
                                                           const std::map<std::string, JournalMove>& journal)
{
    std::vector<std::string> claimed;
    for (const auto& [path, move] : journal)
        claimed.push_back(move.name);
    std::map<GroupKey, std::vector<fs::path>> groups;
    for (const fs::path& trash_dir : folders)
    for (const std::string& name : trash_names(trash_dir)) {
        const fs::path entry = trash_dir / name;
        const auto st = lstat_of(entry);
        // A move into the Trash sets the status-change time: older entries were there before.
        if (!st || st->st_ctim.tv_sec < since - 1 || std::find(claimed.begin(), claimed.end(), name) != claimed.end())
            continue;
        const std::uint64_t size = apparent_size(entry);
        for (const std::string& key : candidate_keys(name))
            groups[{key, size}].push_back(entry);
    }
    return groups;
}

}  // namespace

std::vector<fs::path> default_trash_dirs()
{
    std::vector<fs::path> folders;
    if (auto legacy = legacy_trash_dir())
        folders.push_back(*legacy);
    if (auto home = home_trash_dir())
        folders.push_back(*home);
    return folders;
}

std::optional<std::string> restore_target_check(std::string_view original_path, std::string_view trashed_name)
{
    const fs::path original(original_path);
    const bool has_dot_dot = std::any_of(original.begin(), original.end(), [](const fs::path& p) { return p == ".."; });
    if (!original_path.starts_with('/') || has_dot_dot || original_path.find('\0') != std::string_view::npos)
        return "original path is not a clean absolute path";
    if (check_safe_path(original))
        return "original path is a protected location";
    if (lstat_of(original))
        return "something already exists at the original path";
    if (!is_plain_name(trashed_name))
        return "trashed name is not a plain file name";
    return std::nullopt;
}

RestoreReport restore_session_files(const CleanupSession& session, const std::vector<fs::path>& folders,
                                    const RestoreHooks& hooks)
{
    std::map<std::string, JournalMove> journal;
    if (auto manifest = session_file_path(session.session_id))
        journal = read_journal_moves(moves_journal_path(*manifest));

    RestoreReport report;
    std::map<GroupKey, std::vector<std::string>> pending;
    for (const DeletedFile& file : session.deleted_files) {
        const std::uint64_t expected = file.length.value_or(file.size);
        if (const auto named = journal.find(file.original_path); named != journal.end()) {
            const std::string& name = named->second.name;
            const fs::path trash_dir = named->second.folder ? fs::path(*named->second.folder) : holding_folder(folders, name);
            // A folder split between the Trash and its place holds its whole copy in the Trash.
            if (is_plain_name(name) && apparent_size(trash_dir / name) == expected)
                put_back(trash_dir, name, file.original_path, hooks, report);
            else if (is_plain_name(name))
                forget_unused_info(trash_dir, name, file.original_path);
            continue;
        }
        const std::string name = own_name(file.original_path);
        if (is_plain_name(name) && !lstat_of(file.original_path))
            pending[{name, expected}].push_back(file.original_path);
    }

    auto candidates = trash_candidates(folders, session.unix_timestamp, journal);
    for (const auto& [key, originals] : pending) {
        const auto found = candidates.find(key);
        if (found == candidates.end())
            continue;
        const std::vector<fs::path> group = std::move(found->second);
        candidates.erase(found);
        if (group.size() != originals.size() || !all_identical_files(group))
            continue;
        for (std::size_t i = 0; i < group.size(); ++i) {
            const std::string name = group[i].filename().string();
            if (is_plain_name(name))
                put_back(group[i].parent_path(), name, originals[i], hooks, report);
        }
    }
    return report;
}

RestoreReport restore_finished_items(const CleanupSession& session, const std::vector<fs::path>& folders,
                                     const RestoreHooks& hooks)
{
    RestoreReport report;
    for (const DeletedFile& file : session.deleted_files)
        restore_by_name(session, file, file.trash_folder ? std::vector<fs::path>{*file.trash_folder} : folders, hooks, report);
    return report;
}

void to_json(core::Json& out, const RestoreReport& report)
{
    out = core::Json::object();
    out["restored"] = report.restored;
    out["unrestored"] = report.unrestored;
    out["unrestored_bytes"] = report.unrestored_bytes;
    out["reason"] = report.reason ? core::Json(*report.reason) : core::Json(nullptr);
    out["put_back_elsewhere"] = report.put_back_elsewhere;
    out["emptied"] = report.emptied;
}

std::expected<std::uint64_t, std::string> restore_session(std::string_view session_id, const RestoreHooks& hooks)
{
    auto report = restore_session_report(session_id, hooks);
    if (!report)
        return std::unexpected(std::move(report.error()));
    return report->restored;
}

std::expected<RestoreReport, std::string> restore_session_report(std::string_view session_id, const RestoreHooks& hooks)
{
    try {
        auto manifest = session_file_path(session_id);
        if (!manifest)
            return std::unexpected(manifest.error());
        struct stat st {};
        if (::stat(manifest->c_str(), &st) != 0)
            return std::unexpected("Session " + std::string(session_id) + " not found");
        auto text = core::read_file(*manifest);
        if (!text)
            return std::unexpected("Failed to read session file: " + text.error());
        if (!core::is_valid_utf8(*text))
            return std::unexpected("Failed to read session file: stream did not contain valid UTF-8");
        auto session = read_session_manifest(*text);
        if (!session)
            return std::unexpected("Failed to parse session: " + session.error());
        const auto folders = default_trash_dirs();
        if (folders.empty())
            return std::unexpected("HOME not set");

        if (session->status == "pending" && is_session_active(*session))
            return std::unexpected("This cleanup is still running.");
        // Every item would be judged protected and skipped one by one; say once what is wrong.
        if (auto refusal = unreadable_list_refusal("restored"))
            return std::unexpected(std::move(*refusal));
        if (session->status == "pending")
            return restore_session_files(*session, folders, hooks);
        const RestoreReport report = restore_finished_items(*session, folders, hooks);
        if (report.restored > 0 && session->status != "restored") {
            session->status = "restored";
            if (auto written = write_session_manifest(*session); !written)
                std::cerr << "Restored files but failed to update manifest status: " << written.error() << '\n';
        }
        return report;
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Task join error: ") + e.what());
    }
}

}  // namespace brisklane::safety
