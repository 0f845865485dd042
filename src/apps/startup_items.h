#pragma once  // src/apps/startup_items.h: launch agents and daemons, and switching the user's own agents

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/system_roots.h"
#include "core/json.h"

namespace brisklane::apps {

// One launchd property-list file. An agent's switch state is its file name: "<label>.plist" is
// on, "<label>.plist.disabled" is off.
struct StartupItem {
    std::string label;             // from the file name (its bytes), not the Label key inside
    std::filesystem::path path;    // as found, with its ".disabled" ending if it has one
    bool enabled = true;
    bool system = false;           // scope "system" rather than "user"
    bool daemon = false;           // kind "daemon" rather than "agent"
    bool toggleable = false;       // the user's own agents only
};

// {"label","path","enabled","scope","kind","toggleable"}; the label and the path in the wire
// form (core/wire_path.h), so a file name that is not UTF-8 is listed and switched by its bytes.
void to_json(core::Json& out, const StartupItem& item);

// The labels of this product's scheduler agents (today's and an earlier name of the same job):
// they are managed from the app's settings and never listed, scored or switched here.
[[nodiscard]] bool is_own_scheduler_label(std::string_view label);

// The last component's bytes, without one trailing ".disabled" and then one trailing ".plist".
[[nodiscard]] std::string launchd_item_label(const std::filesystem::path& path);

// The items of one folder: names ending ".plist" or ".plist.disabled", without this product's
// scheduler labels, in listing order. Nothing when it cannot be read.
[[nodiscard]] std::vector<StartupItem> read_launchd_folder(const std::filesystem::path& folder, bool system, bool daemon);

// ~/Library/LaunchAgents, the system LaunchAgents, ~/Library/LaunchDaemons and the system
// LaunchDaemons (the home folders left out when HOME is unset), sorted stably by the
// Unicode-lowercased label (its bytes that are not UTF-8 read as U+FFFD). Blocking.
[[nodiscard]] std::vector<StartupItem> list_launchd_items(const SystemRoots& roots);

// The reply of list_startup_items: the items as JSON. Blocking.
[[nodiscard]] core::Json startup_items_reply(const SystemRoots& roots);

// Runs `launchctl <verb> gui/<real uid> <plist>` through the tool table with a time limit. The
// failure is launchctl's standard error, trimmed, when it exits non-zero, or "Failed to run
// launchctl: ..." when it cannot run. Blocking.
[[nodiscard]] std::expected<void, std::string> launchctl_gui(std::string_view verb, const std::filesystem::path& plist);

// Switches one of the user's own agents (directly inside ~/Library/LaunchAgents) to `enabled`:
// on renames the file to its ".plist" name and then loads it (a failed load is only logged on
// standard error), off unloads it (the outcome ignored) and then renames it to ".plist.disabled".
// Asking for the state it has succeeds without change. Fails with the sentence of the first
// check that does not hold. Blocking.
[[nodiscard]] std::expected<void, std::string> toggle_launch_agent(const std::filesystem::path& path, bool enabled);

}  // namespace brisklane::apps
