#pragma once  // src/safety/clean_engine.h: the one place where items the user chose are moved to the Trash under a recorded session

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safety/cleanup_session.h"
#include "core/json.h"
#include "safety/sizes.h"

namespace brisklane::safety {

// The engine's answer. It never fails: every problem is in `message`.
struct CleanOutcome {
    std::uint64_t bytes_freed = 0;       // sizes of the items this clean moved (saturating)
    std::optional<std::string> message;  // summary with coded segments; absent when nothing went wrong
};

// What most cleaning commands answer: the message, or null.
[[nodiscard]] core::Json clean_reply(const CleanOutcome& outcome);

// One listed path that existed (read without following a final link) when the clean began.
struct CleanTarget {
    std::string path;
    DirMeasure measure;
    std::uint64_t length = 0;  // apparent length
};

// JOURNAL_LOCK: serialises every append to a move journal in this process.
[[nodiscard]] std::mutex& journal_lock();

// The existing paths of `paths` (read without following a final link, so a dangling link
// counts), in order, measured. Missing paths, texts holding a NUL byte and relative paths are
// left out. Blocking.
[[nodiscard]] std::vector<CleanTarget> measure_clean_targets(const std::vector<std::string>& paths);

// A fresh completed session: new id, the current time, `reason`, the entries and their sum.
[[nodiscard]] CleanupSession new_cleanup_session(std::string_view reason, std::vector<DeletedFile> entries);

// Removes a session's journal; every failure, an invalid id included, is ignored.
void remove_moves_journal(std::string_view session_id);

// Where tests play a program racing a clean: called on the clean's own thread after each
// item it moved, with the item's path.
struct CleanHooks {
    std::function<void(const std::string& path)> after_move;
};

// Cleans `paths` (bytes used unchanged; a name need not be UTF-8) for `reason`: measures the
// items, writes a pending session, refuses to remove the last copy of a recorded duplicate group,
// skips protected items, moves the others to the Trash in groups while journalling each move, and
// finishes the session with exactly the items this clean moved, whatever stands at their paths
// afterwards. An item that cannot be moved is one entry of the message; the others still move.
// The last-copy check and the moves hold the registry's removal lock, so removals in this process
// run one after another (a second one waits for the first to finish).
// Each group's intents are synced to the journal once, before any of its renames. Nothing
// moves when the pending session cannot be written, or when the user's Protected Folders list
// exists but cannot be read. Relative paths are refused. Blocking: run it on the blocking pool.
[[nodiscard]] CleanOutcome clean_paths(const std::vector<std::string>& paths, std::string_view reason);
[[nodiscard]] CleanOutcome clean_paths(const std::vector<std::string>& paths, std::string_view reason,
                                       const CleanHooks& hooks);

}  // namespace brisklane::safety
