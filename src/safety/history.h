#pragma once  // src/safety/history.h: the history view's commands over the stored cleanup sessions

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "safety/cleanup_session.h"

namespace brisklane::safety {

// list_cleanup_history: purges and prunes the history, then gives every readable session,
// newest first (stable: equal times keep the folder's order). A pending session whose clean no
// longer runs is given with the status "interrupted" (its file keeps "pending"). Malformed
// manifests are skipped with a line on standard error. Failures: those of `history_dir`,
// "Failed to read history dir: ...", the system's text for an unreadable folder entry,
// "Failed to read session file: ..." (also for a manifest that is not UTF-8). Blocking.
[[nodiscard]] std::expected<std::vector<CleanupSession>, std::string> list_cleanup_history();

// The reply of list_cleanup_history: the records as a JSON array, as their manifests write them
// (paths and names in the wire form, so History can restore or name an item that is not UTF-8).
[[nodiscard]] core::Json history_json(const std::vector<CleanupSession>& sessions);

// delete_history_entry {"sessionId"}: removes the session's journal and manifest, running or
// not. Failures: "Invalid session id: ...", "Failed to delete session: ...", "HOME not set".
[[nodiscard]] std::expected<void, std::string> delete_history_entry(std::string_view session_id);

// clear_all_history: removes every manifest (and its journal) and gives the number removed;
// a manifest that resists is reported on standard error and skipped. Other files stay.
// Failures: those of `history_dir`, "Failed to read history dir: ...". Blocking.
[[nodiscard]] std::expected<std::size_t, std::string> clear_all_history();

}  // namespace brisklane::safety
