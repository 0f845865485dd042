#pragma once  // src/safety/cleanup_session.h: the record of one cleanup, its files in the history folder, and the running set

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::safety {

// One item of a cleanup. Paths and names hold the exact bytes of the file system; the manifest
// writes them in the wire form of core/wire_path.h and reading it gives the bytes back.
struct DeletedFile {
    std::string original_path;                // absolute path the item had before the move
    std::uint64_t size = 0;                   // bytes removing it frees, measured before the move
    std::string category;                     // the session's reason
    std::optional<std::string> trashed_name;  // its name inside the Trash folder; written as null when absent
    std::optional<std::uint64_t> length;      // apparent length before the move; left out when absent
    // The Trash folder it went into (a Trash's `files` folder); left out when absent, as in the
    // sessions of older versions, whose items went into ~/.Trash.
    std::optional<std::string> trash_folder;
};

// One cleanup: the manifest `<session_id>.json` in the history folder. While the clean runs,
// `status` is "pending", `pid` names the process running it and `deleted_files` lists every
// item it set out to move; once finished, `status` is "completed" (later "restored"), `pid` is
// absent and `deleted_files` lists the items this clean moved.
struct CleanupSession {
    std::string session_id;      // canonical version-4 UUID text
    std::string timestamp;       // RFC 3339, UTC, "+00:00"
    std::int64_t unix_timestamp = 0;
    std::string cleanup_type;    // "junk", "duplicates", "manual", ...
    std::vector<DeletedFile> deleted_files;
    std::uint64_t total_bytes_freed = 0;
    std::string status;
    std::optional<std::uint32_t> pid;
};

void to_json(core::Json& out, const DeletedFile& file);
void to_json(core::Json& out, const CleanupSession& session);

// How long a manifest is kept, and how many of the newest are kept at most.
inline constexpr std::int64_t kHistoryRetentionSeconds = 604800;
inline constexpr std::size_t kHistoryMaxSessions = 50;

// "history" in the data folder (core::app_data_dir), created with its missing parents
// and set to mode 0700 on every call. Fails with "HOME not set" when no absolute home folder
// is known, or with the system's error text. Blocking.
[[nodiscard]] std::expected<std::filesystem::path, std::string> history_dir();

// True for a name whose extension is exactly "json" ("a.json"; not "a.JSON", not ".json").
[[nodiscard]] bool is_manifest_name(const std::filesystem::path& name);

// The manifest path of a session id in any of the four UUID spellings; the file name always
// uses the canonical form. Fails with "Invalid session id: <text>" before looking at HOME,
// then with the failures of `history_dir`.
[[nodiscard]] std::expected<std::filesystem::path, std::string> session_file_path(std::string_view session_id);

// The move journal beside a manifest: the same path with the extension "moves".
[[nodiscard]] std::filesystem::path moves_journal_path(const std::filesystem::path& manifest);

// The manifest bytes: pretty JSON, two blanks per level, no line feed at the end, every path and
// name in the wire form, so a name that is not UTF-8 is written exactly. Does not fail.
[[nodiscard]] std::string manifest_text(const CleanupSession& session);

// Stores the record as `<session_id>.json` through `<session_id>.tmp`, synced to the disk
// before and after the rename, then prunes the history (history_index.h; the manifest just
// written is not read back, and a pruning failure goes to standard error only). Gives back the
// session id. Failures: those of `history_dir`,
// "Failed to write temp manifest: ...",
// "Failed to finalize manifest: ..."; the previous manifest then stays complete. Blocking.
[[nodiscard]] std::expected<std::string, std::string> write_session_manifest(const CleanupSession& session);

// Reads one manifest text strictly: exactly one JSON object, no key twice, every field but
// `pid`, `trashed_name` and `length` present (those three may be null), integers that fit
// their field, paths and names in the wire form (plain strings of older versions read as
// themselves). Unknown keys are skipped. The error is the reader's message ("invalid value:
// malformed escaped byte in a path for field `original_path`").
[[nodiscard]] std::expected<CleanupSession, std::string> read_session_manifest(std::string_view text);

// Removes the journal beside `manifest` (failures ignored), then the manifest; gives the
// manifest removal's errno on failure.
[[nodiscard]] std::expected<void, int> remove_session_file(const std::filesystem::path& manifest);

// Removes one session's journal and manifest; does not check whether it is running.
// Failures: those of `session_file_path`, "Failed to delete session: ..." (also when there is
// no such manifest). Blocking.
[[nodiscard]] std::expected<void, std::string> delete_session_files(std::string_view session_id);

// Whether the clean of `session` still runs: for another process's pid, whether that process
// exists and may be signalled; otherwise whether its id is in the running set.
[[nodiscard]] bool is_session_active(const CleanupSession& session);

// The process-wide set of sessions whose clean runs in this process. `mark_session_active`
// adds the id and gives back the copy the caller later hands to `unmark_session_active`,
// which removes every entry equal to it.
std::string mark_session_active(std::string_view session_id);
void unmark_session_active(std::string_view session_id);

// Holds a session's mark for as long as it lives, so a clean that ends early by any way, an
// exception included, never leaves its session reported as running until the process ends.
class ActiveSessionMark {
public:
    explicit ActiveSessionMark(std::string_view session_id) : id_(mark_session_active(session_id)) {}
    ActiveSessionMark(const ActiveSessionMark&) = delete;
    ActiveSessionMark& operator=(const ActiveSessionMark&) = delete;
    ~ActiveSessionMark() { unmark_session_active(id_); }

private:
    std::string id_;
};

// One journal line: ["<original path>","<name in the Trash>"] and a line feed, compact JSON;
// with the Trash folder the item went into: ["<original path>","<name>","<folder>"]. The
// arguments are bytes; each is written in the wire form.
[[nodiscard]] std::string journal_line(std::string_view original_path, std::string_view trashed_name);
[[nodiscard]] std::string journal_line(std::string_view original_path, std::string_view trashed_name,
                                       std::string_view folder);

// The line written just before a move: ["<original path>","<name it is about to get>","intent"].
// Readers that know only two-string lines skip it; `read_moves_journal` uses it for an item
// whose move was never confirmed, so a crash between the rename and the confirming line still
// leaves the name on disk.
[[nodiscard]] std::string journal_intent_line(std::string_view original_path, std::string_view trashed_name);
// The same with the Trash folder: ["<original path>","<name>","intent","<folder>"].
[[nodiscard]] std::string journal_intent_line(std::string_view original_path, std::string_view trashed_name,
                                              std::string_view folder);

// Whether an append waits until its bytes are on the disk.
enum class JournalSync { Data, None };

// Appends `lines` (one or more whole lines) to the journal (created with mode 0600) with a
// single write, and with JournalSync::Data syncs its data, so what was written survives a crash
// of this process or of the machine. Callers serialise appends. Fails with the system's error
// text.
[[nodiscard]] std::expected<void, std::string> append_journal_line(const std::filesystem::path& journal,
                                                                   std::string_view lines,
                                                                   JournalSync sync = JournalSync::Data);

// Where a journal says an item went: its name, and the Trash folder when the line names one
// (lines of older versions do not: their items went into ~/.Trash).
struct JournalMove {
    std::string name;
    std::optional<std::string> folder;
    bool operator==(const JournalMove&) const = default;
};

// The journal read back: original path -> where it went, paths and names as bytes. A confirmed
// line wins over an intent line; among lines of one kind the last wins. A missing or unreadable
// journal, and lines of any other shape (a path in a malformed wire form included), count as
// nothing. Blocking.
[[nodiscard]] std::map<std::string, JournalMove> read_journal_moves(const std::filesystem::path& journal);
// The same for a journal's text.
[[nodiscard]] std::map<std::string, JournalMove> parse_journal_moves(std::string_view text);
// The names alone: original path -> name in the Trash.
[[nodiscard]] std::map<std::string, std::string> read_moves_journal(const std::filesystem::path& journal);
[[nodiscard]] std::map<std::string, std::string> parse_moves_journal(std::string_view text);

}  // namespace brisklane::safety
