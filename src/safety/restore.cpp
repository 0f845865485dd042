#include "safety/restore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "core/file_read.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "safety/sizes.h"
#include "core/text.h"
#include "safety/trash.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::os_error_text;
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

// Moves the Trash entry `source` to `original` with one rename that never replaces what now
// stands there, relative to the opened target folder, after checking that folder's real path.
std::expected<void, std::string> rename_back(const fs::path& trash_dir, const std::string& source, const fs::path& original,
                                             const RestoreHooks& hooks)
{
    UniqueFd trash(::open(trash_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash)
        return std::unexpected(os_error_text(errno));
    UniqueFd parent(::open(original.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return std::unexpected(os_error_text(errno));
    std::error_code ec;
    const fs::path real_parent = fs::read_symlink("/proc/self/fd/" + std::to_string(parent.get()), ec);
    if (ec)
        return std::unexpected(os_error_text(ec.value()));
    // The folder may have been swapped for a link into a protected place since the check.
    const fs::path real_target = real_parent / original.filename();
    if (is_protected_location(normalize_path(real_target), canonical_guard_homes()) || is_user_protected(real_target))
        return std::unexpected("the original folder resolves to the protected location " + core::path_text(real_target));
    if (hooks.before_rename)
        hooks.before_rename(original);
    if (::renameat2(trash.get(), source.c_str(), parent.get(), original.filename().c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

std::expected<void, std::string> make_parent(const fs::path& original)
{
    const fs::path parent = original.parent_path();
    struct stat st {};
    if (parent.empty() || ::stat(parent.c_str(), &st) == 0)
        return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return std::unexpected(os_error_text(ec.value()));
    return {};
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
    if (!core::is_valid_utf8(entry) || entry.size() <= prefix.size() + extension.size() || !entry.starts_with(prefix)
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

// Restore by name of one item of a finished session; true when it came back.
bool restore_by_name(const CleanupSession& session, const DeletedFile& file, const fs::path& trash_dir,
                     const RestoreHooks& hooks)
{
    const std::string name = file.trashed_name.value_or(own_name(file.original_path));
    if (auto reason = restore_target_check(file.original_path, name)) {
        std::cerr << "Skipping restore of " << file.original_path << ": " << *reason << '\n';
        return false;
    }
    if (auto made = make_parent(file.original_path); !made) {
        std::cerr << "Cannot create parent for " << file.original_path << ": " << made.error() << '\n';
        return false;
    }
    std::optional<std::string> source;
    // Read without following: the item may itself be a link, even a dangling one.
    if (lstat_of(trash_dir / name)) {
        if (length_matches(trash_dir / name, file.length))
            source = name;
        else
            std::cerr << "Skipping restore of " << file.original_path << ": " << name
                      << " in the Trash no longer has the recorded length\n";
    }
    if (!source)
        source = nearest_numbered_copy(trash_dir, file, session.unix_timestamp);
    if (!source)
        return false;
    if (auto back = rename_back(trash_dir, *source, file.original_path, hooks); !back) {
        std::cerr << "Failed to restore " << file.original_path << ": " << back.error() << '\n';
        return false;
    }
    return true;
}

// Silent variant for interrupted sessions: every failure passes the item over.
bool put_back(const fs::path& trash_dir, const std::string& name, const std::string& original, const RestoreHooks& hooks)
{
    if (restore_target_check(original, name) || !make_parent(original))
        return false;
    return rename_back(trash_dir, name, original, hooks).has_value();
}

bool same_bytes(const fs::path& a, const fs::path& b)
{
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    if (!left || !right)
        return false;
    constexpr std::streamsize kPiece = 8192;
    char x[kPiece];
    char y[kPiece];
    for (;;) {
        left.read(x, kPiece);
        right.read(y, kPiece);
        const std::streamsize got = left.gcount();
        if (left.bad() || right.bad() || got != right.gcount() || std::memcmp(x, y, static_cast<std::size_t>(got)) != 0)
            return false;
        if (got < kPiece)
            return true;  // both ended at the same byte
    }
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

std::map<GroupKey, std::vector<fs::path>> trash_candidates(const fs::path& trash_dir, std::int64_t since,
                                                           const std::map<std::string, std::string>& journal)
{
    std::vector<std::string> claimed;
    for (const auto& [path, name] : journal)
        claimed.push_back(name);
    std::map<GroupKey, std::vector<fs::path>> groups;
    for (const std::string& name : trash_names(trash_dir)) {
        const fs::path entry = trash_dir / name;
        const auto st = lstat_of(entry);
        // A move into the Trash sets the status-change time: older entries were there before.
        if (!st || st->st_ctim.tv_sec < since - 1 || !core::is_valid_utf8(name)
            || std::find(claimed.begin(), claimed.end(), name) != claimed.end())
            continue;
        const std::uint64_t size = apparent_size(entry);
        for (const std::string& key : candidate_keys(name))
            groups[{key, size}].push_back(entry);
    }
    return groups;
}

}  // namespace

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

std::uint64_t restore_session_files(const CleanupSession& session, const fs::path& trash_dir, const RestoreHooks& hooks)
{
    std::map<std::string, std::string> journal;
    if (auto manifest = session_file_path(session.session_id))
        journal = read_moves_journal(moves_journal_path(*manifest));

    std::uint64_t count = 0;
    std::map<GroupKey, std::vector<std::string>> pending;
    for (const DeletedFile& file : session.deleted_files) {
        const std::uint64_t expected = file.length.value_or(file.size);
        if (const auto named = journal.find(file.original_path); named != journal.end()) {
            if (apparent_size(trash_dir / named->second) == expected
                && put_back(trash_dir, named->second, file.original_path, hooks))
                ++count;
            continue;
        }
        const std::string name = own_name(file.original_path);
        if (is_plain_name(name) && core::is_valid_utf8(name) && !lstat_of(file.original_path))
            pending[{name, expected}].push_back(file.original_path);
    }

    auto candidates = trash_candidates(trash_dir, session.unix_timestamp, journal);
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
            if (is_plain_name(name) && core::is_valid_utf8(name) && put_back(trash_dir, name, originals[i], hooks))
                ++count;
        }
    }
    return count;
}

std::expected<std::uint64_t, std::string> restore_session(std::string_view session_id, const RestoreHooks& hooks)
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
        const auto trash_dir = home_trash_dir();
        if (!trash_dir)
            return std::unexpected("HOME not set");

        if (session->status == "pending" && is_session_active(*session))
            return std::unexpected("This cleanup is still running.");
        // Every item would be judged protected and skipped one by one; say once what is wrong.
        if (auto refusal = unreadable_list_refusal("restored"))
            return std::unexpected(std::move(*refusal));
        if (session->status == "pending")
            return restore_session_files(*session, *trash_dir, hooks);
        std::uint64_t count = 0;
        for (const DeletedFile& file : session->deleted_files)
            if (restore_by_name(*session, file, *trash_dir, hooks))
                ++count;
        if (count > 0 && session->status != "restored") {
            session->status = "restored";
            if (auto written = write_session_manifest(*session); !written)
                std::cerr << "Restored files but failed to update manifest status: " << written.error() << '\n';
        }
        return count;
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Task join error: ") + e.what());
    }
}

}  // namespace brisklane::safety
