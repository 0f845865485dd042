#pragma once  // src/safety/restore.h: putting the items of a cleanup session back from the Trash

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "safety/cleanup_session.h"

namespace brisklane::safety {

// Why an item may not come back to `original_path` from the Trash entry `trashed_name`, or
// nothing when it may: "original path is not a clean absolute path", "original path is a
// protected location", "something already exists at the original path" (a dangling link
// counts), "trashed name is not a plain file name". Blocking (reads the disk).
[[nodiscard]] std::optional<std::string> restore_target_check(std::string_view original_path,
                                                              std::string_view trashed_name);

// Where tests play a program racing a restore: called just before the rename (or the copy, or
// the rejoining) that puts an item back at `original`, after every check of that path.
struct RestoreHooks {
    std::function<void(const std::filesystem::path& original)> before_rename;
};

// How a restore went: the items that came back, and apart from them the items that were found
// in the Trash but could not come back (they stay there), what they take there, and the reason
// the first one gave. A folder joined with the one standing at its place counts as back when
// anything came back, and each of its entries that stayed in the Trash counts in `unrestored`.
// Items of a finished session found in no Trash folder are counted by what their path shows:
// something stands there again (the desktop's own Restore, or the user, put it back), or
// nothing does (the Trash was emptied, or the item deleted from it).
struct RestoreReport {
    std::uint64_t restored = 0;
    std::uint64_t unrestored = 0;
    // What emptying the Trash of the unrestored entries would free (saturating); an entry on a
    // volume that is not connected counts the size its session recorded.
    std::uint64_t unrestored_bytes = 0;
    std::optional<std::string> reason;
    std::uint64_t put_back_elsewhere = 0;
    std::uint64_t emptied = 0;
};
// {"restored": n, "unrestored": n, "unrestored_bytes": n, "reason": text or null,
//  "put_back_elsewhere": n, "emptied": n}
void to_json(core::Json& out, const RestoreReport& report);

// The Trash folders an item lies in when its record names none: ~/.Trash (where older versions
// moved items), then the home Trash's `files` folder; empty without an absolute home folder.
[[nodiscard]] std::vector<std::filesystem::path> default_trash_dirs();

// Puts back the items of an interrupted (pending, no longer running) session: items the
// journal names come from that entry of the folder it names (the first of `folders` for a line
// that names none) when its length matches; the others are matched by name and length among
// entries of `folders` that entered them since the session began, a group only when the match
// is unambiguous. The info file of an entry that left the Trash goes with it, and so does one
// the clean wrote for an item it never moved. Problems with single items pass them over.
[[nodiscard]] RestoreReport restore_session_files(const CleanupSession& session,
                                                  const std::vector<std::filesystem::path>& folders,
                                                  const RestoreHooks& hooks = {});

// Puts back the items of a finished session from the Trash folder each entry names, else from
// `folders`, as restore_session_report below does, and says how that went; changes nothing of
// the session's record. Paths and names are used as the exact bytes they hold. Blocking.
[[nodiscard]] RestoreReport restore_finished_items(const CleanupSession& session,
                                                   const std::vector<std::filesystem::path>& folders,
                                                   const RestoreHooks& hooks = {});

// restore_session {"sessionId"}: puts the session's items back where they were and says how
// many came back and how many were found but could not. A finished session's items come from
// their recorded names in their recorded Trash folder (the default folders for older records),
// or, when gone, the renamed copy nearest the session's time, only when the recorded length
// matches; the item's info file goes with it. The way to the item's folder is opened one
// component at a time below the home folder (or the root) without following a link, missing
// folders made the same way; a link on it keeps the item in the Trash. An item comes back into
// an unprotected folder with one rename that never replaces anything, or, from a Trash on
// another volume, as a copy made with the checks of the move under a temporary name beside its
// place, renamed there once whole (the entry leaves the Trash only once copied, and only what is
// unchanged since); a file already there with the bytes of its copy counts as back. A folder that still stands at its place (a move across volumes that stopped, or that
// left changed entries behind) is rejoined: what is missing there comes back, what is there
// already is never replaced, and a copy identical to the file at its place leaves the Trash.
// Failures: "Invalid session id: ...", "Session ... not found", "Failed to read session file: ...",
// "Failed to parse session: ...", "HOME not set", "This cleanup is still running.", the
// Protected Folders list's refusal when it exists but cannot be read (nothing comes back
// then), "Task join error: ...". Problems with single items go to standard error. Blocking.
[[nodiscard]] std::expected<RestoreReport, std::string> restore_session_report(std::string_view session_id,
                                                                              const RestoreHooks& hooks = {});
// The same restore, giving only how many items came back.
[[nodiscard]] std::expected<std::uint64_t, std::string> restore_session(std::string_view session_id,
                                                                        const RestoreHooks& hooks = {});

}  // namespace brisklane::safety
