/*
 * Lists launchd agents and daemons from four folders and switches the user's own agents on or off.
 * The state lives in the file name alone, so toggle_launch_agent works by renaming the file and
 * telling launchctl to load or unload it. Listing goes through read_launchd_folder for each
 * folder, then one sort over the joined result. The scheduler labels are kept out of both paths:
 * skipped in the listing and refused by the switch.
 */
#include "apps/startup_items.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/file_names.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "core/wire_path.h"
#include "platform/os_error.h"
#include "safety/path_guard.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDisabled = ".disabled";
// Loading or unloading a job is quick; the limit only keeps a wedged launchd from holding a thread.
constexpr std::uint32_t kLaunchctlTimeoutSecs = 60;

std::string_view drop_suffix(std::string_view text, std::string_view suffix)
{
    return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

// The name the file gets for the wanted state, or nothing when it already has that state.
std::optional<std::string> target_name(std::string name, bool enabled)
{
    // Only the ending decides the state, so a name that merely contains ".disabled" earlier on
    // counts as enabled.
    const bool disabled_now = name.ends_with(kDisabled);
    if (enabled == !disabled_now)
        return std::nullopt;
    if (!enabled)
        return name + std::string(kDisabled);
    // Strips every repeated ending, not just one: "a.plist.disabled.disabled" becomes "a.plist".
    // Removing a single one would leave a file that still counts as disabled.
    while (name.ends_with(kDisabled))
        name.resize(name.size() - kDisabled.size());
    return name;
}

std::expected<void, std::string> rename_agent(const fs::path& from, const fs::path& to)
{
    // A rename within one folder changes the state in one step, so the file is found under either
    // the old name or the new one.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected("Failed to update background agent: " + platform::os_error_text(errno));
    return {};
}

}  // namespace

void to_json(core::Json& out, const StartupItem& item)
{
    out = core::Json::object();
    out["label"] = core::wire_path(item.label);
    out["path"] = core::wire_path(item.path);
    out["enabled"] = item.enabled;
    out["scope"] = item.system ? "system" : "user";
    out["kind"] = item.daemon ? "daemon" : "agent";
    out["toggleable"] = item.toggleable;
}

bool is_own_scheduler_label(std::string_view label)
{
    return label == "com.brisklane.scheduler" || label == "com.harborquietfields.scheduler";
}

std::string launchd_item_label(const fs::path& path)
{
    const std::string name = path.filename().native();
    // The inner call must drop ".disabled" first: "a.plist.disabled" becomes "a.plist" and then
    // "a". In the other order ".plist" would not be at the end and would stay in the label.
    return std::string(drop_suffix(drop_suffix(name, kDisabled), ".plist"));
}

std::vector<StartupItem> read_launchd_folder(const fs::path& folder, bool system, bool daemon)
{
    std::vector<StartupItem> items;
    for (const std::string& name : core::list_names(folder)) {
        bool enabled = true;
        // A doubled ending such as "a.plist.disabled.disabled" meets neither test and is left out
        // of the listing.
        if (name.ends_with(".plist.disabled"))
            enabled = false;
        else if (!name.ends_with(".plist"))
            continue;
        const fs::path path = folder / name;
        std::string label = launchd_item_label(path);
        if (is_own_scheduler_label(label))
            continue;
        // Only an item that is neither system-wide nor a daemon can be switched, which matches the
        // one folder toggle_launch_agent accepts.
        items.push_back({std::move(label), path, enabled, system, daemon, !system && !daemon});
    }
    return items;
}

std::vector<StartupItem> list_launchd_items(const SystemRoots& roots)
{
    const auto home = core::home_env();
    std::vector<StartupItem> items;
    const auto add = [&](const fs::path& folder, bool system, bool daemon) {
        std::ranges::move(read_launchd_folder(folder, system, daemon), std::back_inserter(items));
    };
    if (home)
        add(fs::path(*home) / "Library/LaunchAgents", false, false);
    add(roots.library / "LaunchAgents", true, false);
    if (home)
        add(fs::path(*home) / "Library/LaunchDaemons", false, true);
    add(roots.library / "LaunchDaemons", true, true);
    std::vector<std::string> keys;
    // Positions are sorted instead of the items, because keys[i] belongs to items[i] and moving
    // items during the sort would break that link. Labels "b" and "A" give the keys "b" and "a"
    // and the order {1, 0}.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.push_back(core::unicode_lower(core::lossy_utf8(items[i].label)));
        order[i] = i;
    }
    // Stability keeps equal labels in the order the folders were added, so a user agent comes
    // before a system agent of the same label.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<StartupItem> sorted;
    for (const std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    return sorted;
}

core::Json startup_items_reply(const SystemRoots& roots)
{
    return core::Json(list_launchd_items(roots));
}

std::expected<void, std::string> launchctl_gui(std::string_view verb, const fs::path& plist)
{
    const core::Command command{.program = "launchctl",
                                .args = {std::string(verb), "gui/" + std::to_string(::getuid()), plist.string()},
                                .stderr_to = core::ErrorOutput::Capture};
    // Failure comes in two layers: no result at all when the tool could not be run or ran out of
    // time, and a result with a non-zero status when launchctl itself refused.
    const auto run = core::run_command(command, kLaunchctlTimeoutSecs);
    if (!run) {
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        const std::string cause = run.error().kind == core::RunFailure::Kind::TimedOut
            ? fmt::format("it did not end within {} seconds", kLaunchctlTimeoutSecs)
            : platform::os_error_text(run.error().error);
        return std::unexpected(fmt::format("Failed to run launchctl: {}", cause));
    }
    if (run->wait_status != 0)
        return std::unexpected(std::string(core::trim_white_space(core::lossy_utf8(run->stderr_bytes))));
    return {};
}

std::expected<void, std::string> toggle_launch_agent(const fs::path& path, bool enabled)
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string("HOME is not set"));
    // Both sides are normalized before the comparison, so a spelling such as
    // "LaunchAgents/./a.plist" is accepted. The parent must equal this folder, so a file in a
    // subfolder is refused.
    const fs::path agents = safety::normalize_path(fs::path(*home) / "Library/LaunchAgents");
    const fs::path name = path.filename();
    // A last component that is no plain name ("..", "." or none) names no agent file either.
    if (!path.has_parent_path() || name.empty() || name == "." || name == ".."
        || safety::normalize_path(path.parent_path()) != agents)
        return std::unexpected(std::string("Only your personal login items (~/Library/LaunchAgents) can be changed here."));
    if (!core::path_exists(path))
        return std::unexpected("Item no longer exists: " + core::path_text(path));

    // This comes before the scheduler check, so asking for the state a file already has succeeds
    // for a scheduler label too.
    const auto target = target_name(name.native(), enabled);
    if (!target)
        return {};
    if (is_own_scheduler_label(launchd_item_label(path)))
        return std::unexpected(std::string("This agent is managed from the app's Settings."));
    const fs::path target_path = path.parent_path() / *target;
    // rename replaces an existing file without a word, so a second copy under the target name has
    // to stop the switch here.
    if (core::path_exists(target_path))
        return std::unexpected("Both an enabled and a disabled copy of this agent exist (" + core::path_text(target_path)
            + "). Remove one manually first.");

    if (enabled) {
        // The rename goes first because launchctl is given the new path, which must exist by then.
        // Once the file has its enabled name the switch counts as done, whatever the load reports.
        if (auto renamed = rename_agent(path, target_path); !renamed)
            return renamed;
        if (auto loaded = launchctl_gui("bootstrap", target_path); !loaded)
            std::cerr << "launchctl bootstrap failed for " << target_path.string() << ": " << loaded.error() << '\n';
        return {};
    }
    (void)launchctl_gui("bootout", path);  // an agent that is not loaded is still switched off
    // Unloading came first, while `path` still named the file; from here the result of the rename
    // alone decides success.
    return rename_agent(path, target_path);
}

}  // namespace brisklane::apps
