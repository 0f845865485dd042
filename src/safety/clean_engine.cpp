#include "safety/clean_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/byte_sum.h"
#include "safety/duplicate_registry.h"
#include "core/errcode.h"
#include "safety/path_guard.h"
#include "core/text.h"
#include "core/time_text.h"
#include "safety/trash.h"
#include "core/uuid.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

// Moves serialise on the Trash lock anyway; a few workers keep the lock busy while others
// test the next item, without one thread per item.
constexpr std::size_t kMoveWorkers = 8;

// Whether the entry exists, a dangling link included: a link whose target is gone is still
// something the user can clean.
bool entry_exists(const std::string& text)
{
    struct stat st {};
    return text.find('\0') == std::string::npos && ::lstat(text.c_str(), &st) == 0;
}

bool is_absolute_text(const std::string& text) { return !text.empty() && text.front() == '/'; }

std::optional<std::string> final_name(const std::string& text)
{
    const fs::path name = fs::path(text).filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return core::path_text(name);
}

// How one move job ended. A path gone before its job ran is neither moved nor failed.
struct MoveResult {
    enum class Kind { Moved, Failed, Gone } kind = Kind::Gone;
    std::string text;  // the name in the Trash, or the error
};

MoveResult run_move(const GuardedPath& item, const std::optional<std::string>& session_id)
{
    if (!entry_exists(item.path().native()))
        return {};
    try {
        auto name = trash_and_journal(item, session_id);
        if (name)
            return {MoveResult::Kind::Moved, std::move(*name)};
        return {MoveResult::Kind::Failed, std::move(name.error())};
    } catch (const std::exception& e) {
        return {MoveResult::Kind::Failed, std::string("Task join error: ") + e.what()};
    } catch (...) {
        return {MoveResult::Kind::Failed, "Task join error: unknown failure"};
    }
}

// Runs every move on a few workers and gives the results in the order of `paths`.
std::vector<MoveResult> run_moves(const std::vector<GuardedPath>& items, const std::optional<std::string>& session_id)
{
    std::vector<MoveResult> results(items.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++)
            results[i] = run_move(items[i], session_id);
    };
    std::vector<std::jthread> workers;
    try {
        for (std::size_t i = 0; i < std::min(kMoveWorkers, items.size()); ++i)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than wished for: those started (or this one) take the rest.
    }
    if (workers.empty())
        work();
    return results;
}

std::vector<std::uint64_t> reclaimable_of(const std::vector<const CleanTarget*>& targets)
{
    std::vector<MeasuredItem> items;
    items.reserve(targets.size());
    for (const CleanTarget* t : targets)
        items.push_back({fs::path(t->path), &t->measure});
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

// The items this clean moved and that are gone from their paths, once per path, in target
// order, sized again from the first measurements.
std::vector<DeletedFile> final_entries(std::string_view reason, const std::vector<CleanTarget>& targets,
                                       const std::map<std::string, std::string>& moved)
{
    std::vector<const CleanTarget*> gone;
    std::set<std::string> seen;
    for (const CleanTarget& t : targets)
        if (moved.contains(t.path) && !entry_exists(t.path) && seen.insert(t.path).second)
            gone.push_back(&t);
    const auto sizes = reclaimable_of(gone);
    std::vector<DeletedFile> entries;
    for (std::size_t i = 0; i < gone.size(); ++i)
        entries.push_back({gone[i]->path, sizes[i], std::string(reason), moved.at(gone[i]->path), gone[i]->length});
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

MovePlan split_paths(const std::vector<std::string>& paths, const std::vector<CleanTarget>& targets)
{
    std::set<std::string> measured;
    for (const CleanTarget& t : targets)
        measured.insert(t.path);
    MovePlan plan;
    for (const std::string& p : paths) {
        if (!is_absolute_text(p)) {
            plan.failures.push_back({core::display_name(p), fmt::format("Refusing to remove '{}': not an absolute path", core::lossy_utf8(p))});
            continue;
        }
        if (!entry_exists(p))
            continue;
        auto guarded = guard_trash_path(p);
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
        if (!is_absolute_text(p) || !entry_exists(p))
            continue;
        targets.push_back({p, measure_dir(p), apparent_size(p)});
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

std::expected<std::string, std::string> trash_and_journal(const GuardedPath& item,
                                                          const std::optional<std::string>& session_id)
{
    const std::string& path = item.path().native();
    std::optional<fs::path> journal;
    if (session_id)
        if (auto manifest = session_file_path(*session_id))
            journal = moves_journal_path(*manifest);
    TrashMoveHooks hooks;
    if (journal)
        hooks.before_rename = [&](const std::string& candidate) -> std::expected<void, std::string> {
            std::lock_guard lock(journal_lock());
            return append_journal_line(*journal, journal_intent_line(path, candidate));
        };
    auto name = trash_item_safely(item, hooks);
    if (name && journal) {
        std::lock_guard lock(journal_lock());
        // The intent line already names the entry; a lost confirmation costs nothing.
        (void)append_journal_line(*journal, journal_line(path, *name));
    }
    return name;
}

void remove_moves_journal(std::string_view session_id)
{
    if (auto manifest = session_file_path(session_id))
        ::unlink(moves_journal_path(*manifest).c_str());
}

CleanOutcome clean_paths(const std::vector<std::string>& paths, std::string_view reason)
{
    std::vector<CleanTarget> targets;
    try {
        targets = measure_clean_targets(paths);
    } catch (const std::exception& e) {
        return {0, std::string("Task join error: ") + e.what()};
    }

    std::optional<CleanupSession> pending;
    if (!targets.empty()) {
        pending = pending_session(reason, targets);
        mark_session_active(pending->session_id);
        if (auto written = write_session_manifest(*pending); !written) {
            // Without a record on disk a crash would leave the moved items unrestorable.
            std::cerr << "[history] failed to write pending session: " << written.error() << '\n';
            unmark_session_active(pending->session_id);
            return {0, "Could not record the cleanup session, so nothing was moved: " + written.error()};
        }
    }
    const std::optional<std::string> session_id =
        pending ? std::optional<std::string>(pending->session_id) : std::nullopt;

    CleanOutcome outcome;
    std::map<std::string, std::string> moved;
    if (auto refusal = would_remove_last_copy(paths)) {
        outcome.message = std::move(*refusal);
    } else {
        MovePlan plan = split_paths(paths, targets);
        const auto results = run_moves(plan.cleanable, session_id);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const std::string& path = plan.cleanable[i].path().native();
            if (results[i].kind == MoveResult::Kind::Moved)
                moved[path] = results[i].text;
            else if (results[i].kind == MoveResult::Kind::Failed)
                plan.failures.push_back({core::display_name(path), results[i].text});
        }
        const core::IsUserProtected is_user_protected = [&](const fs::path& p) { return plan.user_protected.contains(p); };
        if (!plan.failures.empty())
            outcome.message = core::clean_issues_message(plan.failures, plan.skipped, is_user_protected);
        else if (!plan.skipped.empty())
            outcome.message = core::skipped_items_message(plan.skipped, is_user_protected);
    }

    std::vector<DeletedFile> entries = final_entries(reason, targets, moved);
    outcome.bytes_freed = core::saturating_sum(entries, [](const DeletedFile& f) { return f.size; });
    if (pending) {
        finish_session(*pending, std::move(entries));
        unmark_session_active(pending->session_id);
    }
    return outcome;
}

}  // namespace brisklane::safety
