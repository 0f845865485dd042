#include "platform/tool_table.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <filesystem>
#include <stdexcept>

#include "platform/tool_table_testing.h"

namespace brisklane::platform {
namespace {

// Sorted by name (a test checks it). The macOS column holds the paths the system ships its tools
// at; the Linux column holds only programs that give the same answers to the same arguments.
// base64, chmod, chown, find, ln, mkdir, mv and rm are never started by us: they are named inside
// the administrator lines of the maintenance helper and the command-line link, which take their
// absolute paths from here.
constexpr ToolEntry kTools[] = {
    {"avconvert", "/usr/bin/avconvert", ""},
    {"base64", "/usr/bin/base64", "/usr/bin/base64"},
    // Lists the paired Bluetooth devices on Linux, where the system profiler does not exist.
    {"bluetoothctl", "", "/usr/bin/bluetoothctl"},
    {"brctl", "/usr/bin/brctl", ""},
    {"chmod", "/bin/chmod", "/bin/chmod"},
    {"chown", "/usr/sbin/chown", "/bin/chown"},
    {"codesign", "/usr/bin/codesign", ""},
    {"codex", "", "", true},
    {"csrutil", "/usr/bin/csrutil", ""},
    {"curl", "/usr/bin/curl", "/usr/bin/curl"},
    {"defaults", "/usr/bin/defaults", ""},
    {"diskutil", "/usr/sbin/diskutil", ""},
    {"ditto", "/usr/bin/ditto", ""},
    {"docker", "", "", true},
    {"dscacheutil", "/usr/bin/dscacheutil", ""},
    {"fdesetup", "/usr/bin/fdesetup", ""},
    {"find", "/usr/bin/find", "/usr/bin/find"},
    {"gh", "", "", true},
    // Opens a file or folder with the desktop's default application for it (GLib's handlers).
    {"gio", "", "/usr/bin/gio"},
    // GNOME's Settings, opened at one of its panels.
    {"gnome-control-center", "", "/usr/bin/gnome-control-center"},
    {"hdiutil", "/usr/bin/hdiutil", ""},
    {"id", "/usr/bin/id", "/usr/bin/id"},
    {"ioreg", "/usr/sbin/ioreg", ""},
    {"killall", "/usr/bin/killall", ""},
    {"launchctl", "/bin/launchctl", ""},
    {"ln", "/bin/ln", "/bin/ln"},
    {"lsblk", "", "/usr/bin/lsblk"},
    {"lsof", "/usr/sbin/lsof", "/usr/bin/lsof"},
    {"mdls", "/usr/bin/mdls", ""},
    {"mdutil", "/usr/bin/mdutil", ""},
    {"mkdir", "/bin/mkdir", "/bin/mkdir"},
    {"mv", "/bin/mv", "/bin/mv"},
    {"netstat", "/usr/sbin/netstat", ""},
    {"nettop", "/usr/bin/nettop", ""},
    {"networksetup", "/usr/sbin/networksetup", ""},
    {"open", "/usr/bin/open", ""},
    {"osascript", "/usr/bin/osascript", ""},
    {"pbcopy", "/usr/bin/pbcopy", ""},
    {"pgrep", "/usr/bin/pgrep", "/usr/bin/pgrep"},
    {"pkgutil", "/usr/sbin/pkgutil", ""},
    {"pmset", "/usr/bin/pmset", ""},
    // Linux's ps answers the per-process forms (-o uid=,comm= -p N) as macOS's does; its
    // listing forms differ (-Aceo fails), and listings read /proc instead.
    {"ps", "/bin/ps", "/bin/ps"},
    {"purge", "/usr/sbin/purge", ""},
    {"qlmanage", "/usr/bin/qlmanage", ""},
    {"rm", "/bin/rm", "/bin/rm"},
    {"sfltool", "/usr/bin/sfltool", ""},
    {"sh", "/bin/sh", "/bin/sh"},
    {"sips", "/usr/bin/sips", ""},
    // smartmontools: a drive's S.M.A.R.T. verdict and identity, where macOS's disk tool is absent.
    {"smartctl", "", "/usr/sbin/smartctl"},
    {"socketfilterfw", "/usr/libexec/ApplicationFirewall/socketfilterfw", ""},
    {"softwareupdate", "/usr/sbin/softwareupdate", ""},
    {"spctl", "/usr/sbin/spctl", ""},
    {"sqlite3", "/usr/bin/sqlite3", "/usr/bin/sqlite3"},
    {"sudo", "/usr/bin/sudo", ""},  // only ever runs our macOS maintenance helper
    {"sw_vers", "/usr/bin/sw_vers", ""},
    {"sysctl", "/usr/sbin/sysctl", ""},
    {"system_profiler", "/usr/sbin/system_profiler", ""},
    // The user's service manager, which starts the scheduled cleanup where there is no launchd.
    {"systemctl", "", "/usr/bin/systemctl"},
    {"tmutil", "/usr/bin/tmutil", ""},
    {"top", "/usr/bin/top", ""},
    // Unmounts and powers off removable disks on Linux, where the disk tool does not exist.
    {"udisksctl", "", "/usr/bin/udisksctl"},
    {"visudo", "/usr/sbin/visudo", "/usr/sbin/visudo"},  // checks a rule file; never edits one
    {"vm_stat", "/usr/bin/vm_stat", ""},
    {"which", "/usr/bin/which", "/usr/bin/which"},
    // Opens http and https addresses in the user's browser; callers check the scheme first.
    {"xdg-open", "", "/usr/bin/xdg-open"},
};

// Test redirections: the one piece of process-wide state here, written only by
// ScopedToolOverride. An empty path means the tool is absent.
struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> paths;
};

Overrides& overrides()
{
    static Overrides instance;
    return instance;
}

std::string_view platform_path(const ToolEntry& entry)
{
#ifdef __APPLE__
    return entry.macos_path;
#else
    return entry.linux_path;
#endif
}

// A test's replacement for `name`: its path, or nothing inside when the test removed the tool;
// nothing outside when no test replaced it.
std::optional<std::optional<std::string>> override_for(std::string_view name)
{
    Overrides& state = overrides();
    std::lock_guard lock(state.mutex);
    const auto it = state.paths.find(name);
    if (it == state.paths.end())
        return std::nullopt;
    return it->second.empty() ? std::optional<std::string>() : std::optional<std::string>(it->second);
}

}  // namespace

std::span<const ToolEntry> tool_entries()
{
    return kTools;
}

const ToolEntry* find_tool(std::string_view name)
{
    const auto* it = std::lower_bound(std::begin(kTools), std::end(kTools), name,
                                      [](const ToolEntry& entry, std::string_view key) { return entry.name < key; });
    return (it != std::end(kTools) && it->name == name) ? it : nullptr;
}

std::optional<std::string> tool_path(std::string_view name)
{
    const ToolEntry* entry = find_tool(name);
    if (entry == nullptr)
        return std::nullopt;
    if (auto overridden = override_for(name))
        return *overridden;
    const std::string_view path = platform_path(*entry);
    if (path.empty())
        return std::nullopt;
    return std::string(path);
}

std::optional<std::string> probe_tool(std::string_view name, std::span<const std::string> candidates)
{
    const ToolEntry* entry = find_tool(name);
    if (entry == nullptr)
        return std::nullopt;
    if (!entry->probed)
        return tool_path(name);
    if (auto overridden = override_for(name))
        return *overridden;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

namespace testing {

ScopedToolOverride::ScopedToolOverride(std::string name, const std::filesystem::path& path) : name_(std::move(name))
{
    if (find_tool(name_) == nullptr)
        throw std::invalid_argument("not a tool-table name: " + name_);
    Overrides& state = overrides();
    std::lock_guard lock(state.mutex);
    auto [it, inserted] = state.paths.try_emplace(name_);
    if (!inserted)
        previous_ = it->second;
    it->second = path.string();
}

ScopedToolOverride::~ScopedToolOverride()
{
    Overrides& state = overrides();
    std::lock_guard lock(state.mutex);
    if (previous_)
        state.paths.insert_or_assign(name_, *previous_);
    else
        state.paths.erase(name_);
}

}  // namespace testing
}  // namespace brisklane::platform
