#pragma once  // src/core/action_log.h: the append-only log of actions that change the system outside cleanups

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::core {

// One line of actions.jsonl, written compactly with its keys in this order.
struct ActionLogEntry {
    std::string action;  // "update_app", "reindex_mail", "clear_purgeable", "purge_memory", "compress_media", "quit_process"
    std::string detail;  // free text from the caller
    std::string ts;      // time of writing, rfc3339_utc
};

void to_json(nlohmann::ordered_json& out, const ActionLogEntry& entry);

// The most lines actions.jsonl keeps; older lines are dropped first.
inline constexpr std::size_t kActionLogMaxLines = 500;

// Appends one entry, stamped with the current time, to actions.jsonl in the data folder of
// $HOME (app_data_dir_in), keeping the newest kActionLogMaxLines
// lines. The folder is created when missing and set to 0700 on every call; the file is replaced
// as a whole (0600, flushed), so a crash leaves the old log or the new one. Earlier lines are
// copied unchanged; a log that cannot be read as UTF-8 text counts as empty.
//
// Logging never disturbs the action: every failure (HOME unset or empty, a folder that cannot
// be made private, a failed write) ends the call quietly. Blocks for the read, the write and
// the flush. Calls from different threads are serialised inside the process, so overlapping
// appends never lose each other's lines.
void append_action_log(std::string_view action, std::string_view detail);

}  // namespace brisklane::core
