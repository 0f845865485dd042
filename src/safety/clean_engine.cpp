#include "safety/clean_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <map>
#include <set>
#include <span>

#include <fmt/format.h>

#include "core/byte_sum.h"
#include "safety/duplicate_registry.h"
#include "core/errcode.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "core/text.h"
#include "core/time_text.h"
#include "safety/trash.h"
#include "core/uuid.h"
#include "platform/dir_walk.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

// Items moved as one group share one synced write of their intents before their renames, and the
// work of finding their Trash and folders. The sync is the costly part of a move of a small file,
// so groups grow: the first is small, so a clean of a few items waits on one sync of a few lines,
// and each later one is twice the one before, up to the largest, so a clean of 200,000 items
// syncs some fifty times. A kill inside a group leaves synced intents of items that had not moved
// yet, as it did with groups of one size; restore finds those items still in their places.
constexpr std::size_t kFirstMoveGroup = 128;
constexpr std::size_t kLargestMoveGroup = 4096;

// Whether the entry exists, a dangling link included: a link whose target is gone is still
// something the user can clean. A path longer than the system takes exists too, so its move
// fails with the reason instead of being passed over as missing.
bool entry_exists(const std::string& text)
{
    return text.find('\0') == std::string::npos && platform::lstat_any_length(text).has_value();
}

bool is_absolute_text(const std::string& text) { return !text.empty() && text.front() == '/'; }

// One existing path measured; `st` is its status, read without following a final link. A
// folder is walked; any other entry is measured from `st` alone, unless its path is longer than
// the system takes, which the measures read by name (and then find nothing).
CleanTarget measured_target(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode) || path.size() >= PATH_MAX)
        return {path, measure_dir(path), apparent_size(path)};
    return {path, measure_entry(st), apparent_length(st)};
}

// The name the item is expected to keep in the Trash: its last component, as bytes.
std::optional<std::string> final_name(const std::string& text)
{
    const fs::path name = fs::path(text).filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name.native();
}

// How one move ended. A path gone before its move was neither moved nor failed.
struct MoveResult {
    enum class Kind { Moved, Failed, Gone } kind = Kind::Gone;
    std::string text;                     // the name in the Trash, or the error
    std::string folder;                   // the Trash folder it went into
    std::optional<std::string> partial;   // moved, but part of the original stayed
};

// The clean's journal: the intents of a group in one synced write before the group's renames,
// the confirmations after them in one write that is not synced, since the intents already
// name every entry.
class MoveJournal {
public:
    explicit MoveJournal(fs::path path) : path_(std::move(path)) {}

    std::expected<void, std::string> record_intents(std::span<const GuardedPath> items, std::span<const PlannedMove> planned) const
    {
        std::string lines;
        for (const PlannedMove& move : planned)
            lines += journal_intent_line(items[move.index].path().native(), move.candidate, move.folder);
        std::lock_guard lock(journal_lock());
        return append_journal_line(path_, lines, JournalSync::Data);
    }

    void record_moves(std::string_view lines) const
    {
        if (lines.empty())
            return;
        std::lock_guard lock(journal_lock());
        (void)append_journal_line(path_, lines, JournalSync::None);  // a lost confirmation costs nothing
    }

private:
    fs::path path_;
};

std::optional<MoveJournal> journal_of(const std::optional<std::string>& session_id)
{
    if (!session_id)
        return std::nullopt;
    auto manifest = session_file_path(*session_id);
    if (!manifest)
        return std::nullopt;
    return MoveJournal(moves_journal_path(*manifest));
}

// Moves one group; `results` gets one entry per item.
void move_group(std::span<const GuardedPath> group, const GuardContext& context, const std::optional<MoveJournal>& journal,
                const CleanHooks& hooks, std::span<MoveResult> results)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (entry_exists(group[i].path().native()))
            at.push_back(i);
    // The group itself when every item is still there, as it usually is: its paths are not copied.
    std::vector<GuardedPath> copies;
    std::span<const GuardedPath> present = group;
    if (at.size() != group.size()) {
        for (const std::size_t i : at)
            copies.push_back(group[i]);
        present = copies;
    }
    TrashGroupHooks trash_hooks;
    if (journal)
        trash_hooks.before_renames = [&](std::span<const PlannedMove> planned) { return journal->record_intents(present, planned); };
    if (hooks.after_move)
        trash_hooks.after_move = [&](std::size_t index, const std::string&) { hooks.after_move(present[index].path().native()); };
    auto moves = trash_items_safely(present, context, trash_hooks);
    std::string confirmed;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        MoveResult& result = results[at[k]];
        if (!moves[k]) {
            result = {MoveResult::Kind::Failed, std::move(moves[k].error()), {}, std::nullopt};
            continue;
        }
        confirmed += journal_line(present[k].path().native(), moves[k]->name, moves[k]->folder);
        result = {MoveResult::Kind::Moved, std::move(moves[k]->name), std::move(moves[k]->folder), std::move(moves[k]->partial)};
    }
    if (journal)
        journal->record_moves(confirmed);
}

// Moves every item in groups and gives the results in the order of `items`.
std::vector<MoveResult> run_moves(const std::vector<GuardedPath>& items, const GuardContext& context,
                                  const std::optional<std::string>& session_id, const CleanHooks& hooks)
{
    std::vector<MoveResult> results(items.size());
    const std::optional<MoveJournal> journal = journal_of(session_id);
    std::size_t size = kFirstMoveGroup;
    for (std::size_t start = 0; start < items.size(); start += size, size = std::min(2 * size, kLargestMoveGroup)) {
        const std::size_t count = std::min(size, items.size() - start);
        move_group(std::span(items).subspan(start, count), context, journal, hooks,
                   std::span(results).subspan(start, count));
    }
    return results;
}

std::vector<std::uint64_t> reclaimable_of(const std::vector<const CleanTarget*>& targets)
{
    std::vector<MeasuredItem> items;
    items.reserve(targets.size());
    for (const CleanTarget* t : targets)
        items.push_back({t->path, &t->measure});
    return measure_reclaimable_bytes(items);
}

CleanupSession pending_session(std::string_view reason, const std::vector<CleanTarget>& targets)
{
    std::vector<const CleanTarget*> all;
    for (const CleanTarget& t : targets)
        all.push_back(&t);
    const auto sizes = reclaimable_of(all);
    std::vector<DeletedFile> entries;
    for (std::size_t i = 0; i < targets.size(); ++i)
        entries.push_back({targets[i].path, sizes[i], std::string(reason), final_name(targets[i].path), targets[i].length});
    CleanupSession session = new_cleanup_session(reason, std::move(entries));
    session.status = "pending";
    session.pid = static_cast<std::uint32_t>(::getpid());
    return session;
}

// The items this clean moved, once per path, in target order, sized again from the first
// measurements. Whether something stands at the path now says nothing: a program may have made
// it again after the move, and the moved item is in the Trash all the same.
std::vector<DeletedFile> final_entries(std::string_view reason, const std::vector<CleanTarget>& targets,
                                       const std::map<std::string, JournalMove>& moved)
{
    std::vector<const CleanTarget*> gone;
    std::set<std::string> seen;
    for (const CleanTarget& t : targets)
        if (moved.contains(t.path) && seen.insert(t.path).second)
            gone.push_back(&t);
    const auto sizes = reclaimable_of(gone);
    std::vector<DeletedFile> entries;
    for (std::size_t i = 0; i < gone.size(); ++i) {
        const JournalMove& move = moved.at(gone[i]->path);
        entries.push_back({gone[i]->path, sizes[i], std::string(reason), move.name, gone[i]->length, move.folder});
    }
    return entries;
}

// What the moves left to say: the failures, then the items the guard skipped. The cleanable
// items carry the guard's verdict, so the move does not judge their text a second time.
struct MovePlan {
    std::vector<GuardedPath> cleanable;
    std::vector<fs::path> skipped;
    std::set<fs::path> user_protected;
    std::vector<core::CleanFailure> failures;
};

MovePlan split_paths(const std::vector<std::string>& paths, const std::vector<CleanTarget>& targets,
                     const GuardContext& context)
{
    std::set<std::string> measured;
    for (const CleanTarget& t : targets)
        measured.insert(t.path);
    MovePlan plan;
    ResolvedFolders folders;
    for (const std::string& p : paths) {
        if (!is_absolute_text(p)) {
            plan.failures.push_back({core::display_name(p), fmt::format("Refusing to remove '{}': not an absolute path", core::lossy_utf8(p))});
            continue;
        }
        if (!entry_exists(p))
            continue;
        auto guarded = guard_trash_path(p, context, folders);
        if (!guarded) {
            plan.skipped.emplace_back(p);
            if (guarded.error().kind == ProtectedReason::Kind::UserProtected)
                plan.user_protected.insert(p);
            continue;
        }
        // A path that appeared after measuring is not in the pending session: moving it could
        // not be undone after a crash.
        if (measured.contains(p))
            plan.cleanable.push_back(std::move(*guarded));
    }
    return plan;
}

void finish_session(CleanupSession session, std::vector<DeletedFile> entries)
{
    if (entries.empty()) {
        if (auto removed = delete_session_files(session.session_id); !removed)
            std::cerr << "[history] failed to remove empty pending session: " << removed.error() << '\n';
        return;
    }
    session.total_bytes_freed = core::saturating_sum(entries, [](const DeletedFile& f) { return f.size; });
    session.deleted_files = std::move(entries);
    session.status = "completed";
    session.pid.reset();
    if (auto written = write_session_manifest(session); !written) {
        std::cerr << "[history] failed to finalize cleanup session: " << written.error() << '\n';
        return;
    }
    remove_moves_journal(session.session_id);
}

// The moves of a clean and the summary they leave: skipped and failed items, partial moves.
CleanOutcome move_items(const std::vector<std::string>& paths, const std::vector<CleanTarget>& targets,
                        const std::optional<std::string>& session_id, const CleanHooks& hooks,
                        std::map<std::string, JournalMove>& moved)
{
    const GuardContext context = read_guard_context();
    MovePlan plan = split_paths(paths, targets, context);
    const auto results = run_moves(plan.cleanable, context, session_id, hooks);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string& path = plan.cleanable[i].path().native();
        if (results[i].kind == MoveResult::Kind::Moved)
            moved[path] = JournalMove{results[i].text, results[i].folder};
        if (results[i].kind == MoveResult::Kind::Failed)
            plan.failures.push_back({core::display_name(path), results[i].text});
        if (results[i].partial)
            plan.failures.push_back({core::display_name(path), *results[i].partial});
    }
    CleanOutcome outcome;
    const core::IsUserProtected is_user_protected = [&](const fs::path& p) { return plan.user_protected.contains(p); };
    if (!plan.failures.empty())
        outcome.message = core::clean_issues_message(plan.failures, plan.skipped, is_user_protected);
    else if (!plan.skipped.empty())
        outcome.message = core::skipped_items_message(plan.skipped, is_user_protected);
    return outcome;
}

CleanOutcome run_clean(const std::vector<std::string>& paths, std::string_view reason, const CleanHooks& hooks)
{
    // Guessing an empty list here could remove what the user protected.
    if (auto refusal = unreadable_list_refusal("removed"))
        return {0, std::move(*refusal)};
    const std::vector<CleanTarget> targets = measure_clean_targets(paths);

    std::optional<CleanupSession> pending;
    std::optional<ActiveSessionMark> mark;
    if (!targets.empty()) {
        pending = pending_session(reason, targets);
        mark.emplace(pending->session_id);
        if (auto written = write_session_manifest(*pending); !written) {
            // Without a record on disk a crash would leave the moved items unrestorable.
            std::cerr << "[history] failed to write pending session: " << written.error() << '\n';
            return {0, "Could not record the cleanup session, so nothing was moved: " + written.error()};
        }
    }
    const std::optional<std::string> session_id =
        pending ? std::optional<std::string>(pending->session_id) : std::nullopt;

    CleanOutcome outcome;
    std::map<std::string, JournalMove> moved;
    {
        // The check that a copy of each duplicate group stays and the moves are one step:
        // another removal checked meanwhile would still count this one's items as copies.
        const auto hold = duplicate_groups().hold_removals();
        if (auto refusal = duplicate_groups().would_remove_last_copy(paths))
            outcome.message = std::move(*refusal);
        else
            outcome = move_items(paths, targets, session_id, hooks, moved);
    }

    std::vector<DeletedFile> entries = final_entries(reason, targets, moved);
    outcome.bytes_freed = core::saturating_sum(entries, [](const DeletedFile& f) { return f.size; });
    if (pending)
        finish_session(*pending, std::move(entries));
    return outcome;
}

}  // namespace

core::Json clean_reply(const CleanOutcome& outcome) { return outcome.message ? core::Json(*outcome.message) : core::Json(nullptr); }

std::mutex& journal_lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<CleanTarget> measure_clean_targets(const std::vector<std::string>& paths)
{
    std::vector<CleanTarget> targets;
    for (const std::string& p : paths) {
        if (!is_absolute_text(p) || p.find('\0') != std::string::npos)
            continue;
        const auto st = platform::lstat_any_length(p);
        if (st)
            targets.push_back(measured_target(p, *st));
    }
    return targets;
}

CleanupSession new_cleanup_session(std::string_view reason, std::vector<DeletedFile> entries)
{
    const core::UnixTime now = core::unix_now();
    CleanupSession session;
    session.session_id = core::uuid_text(core::new_uuid_v4());
    session.timestamp = core::rfc3339_utc(now);
    session.unix_timestamp = now.seconds;
    session.cleanup_type = std::string(reason);
    session.total_bytes_freed = core::saturating_sum(entries, [](const DeletedFile& f) { return f.size; });
    session.deleted_files = std::move(entries);
    session.status = "completed";
    return session;
}

void remove_moves_journal(std::string_view session_id)
{
    if (auto manifest = session_file_path(session_id))
        ::unlink(moves_journal_path(*manifest).c_str());
}

CleanOutcome clean_paths(const std::vector<std::string>& paths, std::string_view reason)
{
    return clean_paths(paths, reason, CleanHooks{});
}

CleanOutcome clean_paths(const std::vector<std::string>& paths, std::string_view reason, const CleanHooks& hooks)
{
    try {
        return run_clean(paths, reason, hooks);
    } catch (const std::exception& e) {
        return {0, std::string("Task join error: ") + e.what()};
    } catch (...) {
        return {0, std::string("Task join error: unknown failure")};
    }
}

}  // namespace brisklane::safety
