#pragma once  // src/privacy/macos_updates.h: the system updates the software-update tool says are waiting
//
// The App Updater reuses this: list_macos_updates runs the tool, parse_macos_updates reads its
// report, and the records give the command's reply.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::privacy {

struct MacosUpdate {
    std::string title;  // never empty
    std::string version;  // empty when the tool names none
    bool recommended = false;
    bool restart = false;
};
void to_json(core::Json& out, const MacosUpdate& update);

struct MacosUpdates {
    std::vector<MacosUpdate> updates;  // in the tool's order
    bool checked = false;  // the tool's answer was understood
};
void to_json(core::Json& out, const MacosUpdates& updates);

// The value of `key` ("Version:") among the ", "-separated pieces of a title line's rest: the
// first trimmed piece that begins with the key gives what follows it, trimmed, without commas
// at its end (perhaps empty). Nothing when no piece begins with the key.
[[nodiscard]] std::optional<std::string> update_line_field(std::string_view rest, std::string_view key);

// The updates in `softwareupdate -l` output (standard error joined in): one per trimmed line that
// begins with "Title:" and has a non-empty title before its first ", ". `checked` is true when
// an update was found or the output says "No new software available".
[[nodiscard]] MacosUpdates parse_macos_updates(std::string_view output);

// Runs `softwareupdate -l` (tool table; standard error joined to its output, at most 120
// seconds) and parses its answer; a tool that cannot start or runs past the limit gives no
// updates and `checked` false. Linux has no such tool. Never fails. Blocking.
[[nodiscard]] MacosUpdates list_macos_updates();

}  // namespace brisklane::privacy
