/*
 * Ranks the running processes by processor use and by resident memory, with the processes of one
 * application added into one row. list_top_apps takes its rows from ps, or from /proc on Linux
 * when ps gives no usable row, and hands them to rank_top_apps, which groups them by the bundle a
 * callback finds or else by command name. The never-quit names help decide which rows may be quit,
 * and a name cut short by Linux can be completed from the process's folder. Nothing is kept
 * between calls.
 */
#include "monitor/processes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "core/runner.h"
#include "core/text.h"
#include "monitor/tool_text.h"
#include "platform/procfs.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t listing_limit_secs = 4;
// 2^54 KiB times 1024 is 2^64 bytes, one more than 64 bits can hold, so from this size on the
// multiplication would wrap round.
constexpr std::uint64_t max_rss_kib = std::uint64_t{1} << 54;
// Linux stores a process name in 16 bytes and the last holds the terminating zero, so a name of
// exactly 15 may have been cut.
constexpr std::size_t kernel_name_bytes = 15;
constexpr std::string_view macos_system_processes[] = {"dock", "finder", "launchd", "brisklane", "kernel_task",
    "loginwindow", "windowserver", "controlcenter", "systemuiserver"};
// Lower case, full names; ending any of these ends the session, the desktop or the machine.
constexpr std::string_view linux_system_processes[] = {
    // init, the service manager (also the user's own `systemd --user`) and the kernel's thread maker
    "init", "systemd", "(sd-pam)", "kthreadd",
    // login and session managers
    "login", "systemd-logind", "gdm", "gdm3", "gdm-session-worker", "gdm-wayland-session", "gdm-x-session", "sddm",
    "sddm-helper", "lightdm", "gnome-session", "gnome-session-binary", "gnome-session-service", "ksmserver",
    "plasma_session", "startplasma-x11", "startplasma-wayland", "xfce4-session", "mate-session", "cinnamon-session",
    "cinnamon-session-binary", "lxsession", "lxqt-session",
    // display servers
    "x", "xorg", "xwayland", "xvfb",
    // compositors, desktop shells and window managers
    "gnome-shell", "mutter", "kwin_x11", "kwin_wayland", "kwin_wayland_wrapper", "plasmashell", "xfwm4", "marco",
    "muffin", "cinnamon", "budgie-wm", "gala", "sway", "weston", "hyprland", "wayfire", "labwc", "river", "openbox",
    "i3", "awesome", "bspwm", "fluxbox", "icewm", "enlightenment", "compiz",
    // the message buses every desktop program talks through
    "dbus-daemon", "dbus-broker", "dbus-broker-launch",
    // the session's services: sound, the keyring, the portals sandboxed programs open files
    // through, the accessibility bus and the input method; ending one takes the sound, the saved
    // passwords, file dialogs, screen readers or typing from every program of the session
    "pipewire", "pipewire-pulse", "pipewire-media-session", "wireplumber", "pulseaudio", "gnome-keyring-daemon",
    "xdg-desktop-portal", "xdg-desktop-portal-gnome", "xdg-desktop-portal-gtk", "xdg-desktop-portal-kde",
    "xdg-document-portal", "xdg-permission-store", "at-spi-bus-launcher", "at-spi2-registryd", "ibus-daemon",
    // this application and its command-line tool
    "brisklane", "jvq-cli", "jvq"};

std::vector<ListedProcess> linux_listing()
{
    std::vector<ListedProcess> rows;
    for (const auto& [key, usage] : make_linux_sources()->process_usage(ProcessDisk::Skip)) {
        if (!usage.facts)
            continue;
        const auto& facts = *usage.facts;
        // Average use over the whole life: 30 processor seconds in a life of 120 give 25.0. An
        // unknown or zero lifetime gives 0 instead of a division by zero.
        const double life = facts.elapsed_secs ? static_cast<double>(*facts.elapsed_secs) : 0.0;
        rows.push_back({usage.pid, life > 0 ? facts.cpu_seconds / life * 100.0 : 0.0, facts.memory, facts.name});
    }
    return rows;
}

}  // namespace

void to_json(core::Json& out, const AppUsage& row)
{
    // JSON has no way to write NaN or infinity, so such a figure goes out as an empty value.
    out = {{"pid", row.pid}, {"name", row.name}, {"cpu", std::isfinite(row.cpu) ? core::Json(row.cpu) : core::Json()},
           {"memory", row.memory}, {"quittable", row.quittable}};
}

void to_json(core::Json& out, const TopApps& apps)
{
    out = {{"by_cpu", apps.by_cpu}, {"by_memory", apps.by_memory}};
}

std::vector<ListedProcess> parse_app_listing(std::string_view listing)
{
    std::vector<ListedProcess> rows;
    for (auto line : core::split_lines(listing)) {
        const auto fields = blank_fields(line);
        if (fields.size() < 4)
            continue;
        auto pid = parse_u32_field(fields[0]);
        auto cpu = parse_decimal(fields[1]);
        auto rss = parse_unsigned_field(fields[2]);
        // The header has enough fields to get this far and is dropped here, since "PID" is not a
        // number.
        if (!pid || !cpu || !rss)
            continue;
        ListedProcess row{*pid, *cpu, *rss >= max_rss_kib ? u64_max : *rss * 1024, {}};
        // Appended piece by piece: g++ 12 warns of an unbounded memcpy in `separator + std::string`, a false positive.
        for (std::size_t i = 3; i < fields.size(); ++i) {
            if (!row.name.empty())
                row.name += ' ';
            row.name += fields[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ProcessPlatform native_process_platform()
{
#ifdef __APPLE__
    return ProcessPlatform::MacOS;
#else
    return ProcessPlatform::Linux;
#endif
}

bool is_system_process(std::string_view name, ProcessPlatform platform)
{
    const std::string lowered = core::ascii_lower(name);
    if (platform == ProcessPlatform::MacOS)
        return std::ranges::find(macos_system_processes, lowered) != std::end(macos_system_processes);
    return std::ranges::any_of(linux_system_processes, [&](std::string_view listed) {
        // A cut name matches by prefix: "gnome-session-b" has 15 bytes and so stands for
        // "gnome-session-binary", while the 14 bytes of "gnome-session-" match nothing.
        return lowered == listed || (lowered.size() == kernel_name_bytes && listed.starts_with(lowered));
    });
}

std::string full_process_name(const std::filesystem::path& proc_root, std::uint32_t pid, std::string comm)
{
    platform::ProcReader reader(proc_root);
    return full_process_name(reader, pid, std::move(comm));
}

std::string full_process_name(platform::ProcReader& reader, std::uint32_t pid, std::string comm)
{
    if (comm.size() != kernel_name_bytes)
        return comm;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    const auto file_name = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
    const std::string folder = std::to_string(pid);
    if (const auto cmdline = reader.read((folder + "/cmdline").c_str())) {
        const std::string_view argv0 = file_name(cmdline->substr(0, cmdline->find('\0')));
        // A program can write what it likes into its first argument, and a script's may name its
        // interpreter, so the text counts only when it continues the kernel's name.
        if (argv0.starts_with(comm))
            return std::string(argv0);
    }
    if (const auto exe = reader.link_target((folder + "/exe").c_str()))
        if (const std::string_view name = file_name(*exe); name.starts_with(comm))
            return std::string(name);
    return comm;
}

TopApps rank_top_apps(const std::vector<ListedProcess>& processes,
    const std::function<std::optional<AppBundle>(std::uint32_t)>& bundle_of, std::size_t limit)
{
    // Bundle paths and command names are kept apart even when the texts are equal.
    std::map<std::pair<bool, std::string>, AppUsage> groups;
    for (const auto& process : processes) {
        const auto bundle = bundle_of(process.pid);
        AppUsage row{process.pid, bundle ? bundle->name : process.name, process.cpu, process.memory,
                     !bundle && process.pid >= 2 && !is_system_process(process.name)};
        // When the key is already there try_emplace leaves the stored row alone, so the first
        // process of a group is not counted twice.
        auto [it, added] = groups.try_emplace({bundle.has_value(), bundle ? bundle->path : process.name}, row);
        if (added)
            continue;
        // Two processes of one command with identifiers 40 and 12 and loads of 10.0 and 5.0 become
        // one row with identifier 12 and load 15.0. One member that must not be quit makes the
        // whole group unquittable.
        AppUsage& group = it->second;
        group.cpu += row.cpu;
        group.memory = saturating_add(group.memory, row.memory);
        group.pid = std::min(group.pid, row.pid);
        group.quittable = group.quittable && row.quittable;
    }
    std::vector<AppUsage> rows;
    for (auto& [key, row] : groups)
        rows.push_back(std::move(row));
    TopApps apps;
    // The map hands its rows over sorted by key, plain commands before bundles, and the stable
    // sort keeps that order between equal loads.
    std::stable_sort(rows.begin(), rows.end(), [](const AppUsage& a, const AppUsage& b) { return a.cpu > b.cpu; });
    apps.by_cpu.assign(rows.begin(), rows.begin() + static_cast<long>(std::min(limit, rows.size())));
    // Sorts the rows already in processor order, which is what settles ties in memory; by_cpu has
    // to be copied out before this reorders them.
    std::stable_sort(rows.begin(), rows.end(), [](const AppUsage& a, const AppUsage& b) { return a.memory > b.memory; });
    apps.by_memory.assign(rows.begin(), rows.begin() + static_cast<long>(std::min(limit, rows.size())));
    return apps;
}

std::optional<AppBundle> app_bundle_of_pid(std::int32_t pid)
{
    if (pid < 0)
        return std::nullopt;
    auto exe = platform::process_executable("/proc", static_cast<std::uint32_t>(pid));
    // A path that is not UTF-8 is dropped because a bundle's name ends up in JSON, whose text must
    // be UTF-8.
    if (!exe || !core::is_valid_utf8(*exe))
        return std::nullopt;
    return bundle_of_path(*exe);
}

TopApps list_top_apps(std::size_t limit)
{
    std::vector<ListedProcess> processes;
    if (auto listing = core::run_capture("ps", {"-Aceo", "pid,pcpu,rss,comm"}, listing_limit_secs))
        processes = parse_app_listing(*listing);
#ifdef __linux__
    if (processes.empty())
        processes = linux_listing();
#endif
    return rank_top_apps(processes, [](std::uint32_t pid) -> std::optional<AppBundle> {
        // A larger identifier would turn negative in the cast below; such a process is ranked
        // under its command name.
        if (pid > static_cast<std::uint32_t>(INT32_MAX))
            return std::nullopt;
        return app_bundle_of_pid(static_cast<std::int32_t>(pid));
    }, limit);
}

}  // namespace brisklane::monitor
