#pragma once  // src/monitor/processes.h: running processes grouped per application, busiest first

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "monitor/machine_sources.h"

namespace brisklane::monitor {

// One row of the ranking: a bundle's processes together, or those of one command name.
struct AppUsage {
    std::uint32_t pid = 0;  // the smallest of the group
    std::string name;
    double cpu = 0;         // summed percentages of one processor each
    std::uint64_t memory = 0;  // summed resident bytes, saturating
    bool quittable = false;
};

struct TopApps {
    std::vector<AppUsage> by_cpu;
    std::vector<AppUsage> by_memory;
};

void to_json(core::Json& out, const AppUsage& row);
void to_json(core::Json& out, const TopApps& apps);

// One process as the listing gives it.
struct ListedProcess {
    std::uint32_t pid = 0;
    double cpu = 0;
    std::uint64_t memory = 0;
    std::string name;
};

// `ps -Aceo pid,pcpu,rss,comm`: rows whose numbers read and whose name is not empty (the
// header drops out); resident sizes of 2^54 KiB and more saturate.
[[nodiscard]] std::vector<ListedProcess> parse_app_listing(std::string_view listing);

// Whose processes the never-quit names are: those of macOS, or those of a Linux desktop.
enum class ProcessPlatform { MacOS, Linux };
[[nodiscard]] ProcessPlatform native_process_platform();

// Whether `name` is one of the system's own processes that must never be quit, ASCII letters
// compared without case. On macOS: the Dock, Finder, launchd, the login window, the window
// server and the like. On Linux, what keeps the machine and the desktop session alive, as a
// user of a process monitor expects it left alone: init and systemd (pid 1 and `systemd
// --user`), the login and session managers, the display servers (Xorg, Xwayland), the
// compositors and window managers (gnome-shell, kwin, sway, ...), the D-Bus daemons and the
// session's services (PipeWire and PulseAudio, the keyring, the desktop portals, the
// accessibility bus, the input method). On both, this application itself. Linux keeps only
// the first 15 bytes of a process's name, so there a name of exactly 15 bytes also matches the
// longer listed names it begins.
[[nodiscard]] bool is_system_process(std::string_view name, ProcessPlatform platform = native_process_platform());

// The name of process `pid`, whose kernel name is `comm`. Linux keeps only the first 15 bytes of
// a name, so a `comm` of exactly 15 bytes is completed from the file name of the program's first
// argument (`<proc_root>/<pid>/cmdline`), else of its executable (`<proc_root>/<pid>/exe`),
// whichever begins with `comm`; any other `comm`, and one neither completes, comes back as it
// is. Blocking (reads two /proc entries at most).
[[nodiscard]] std::string full_process_name(const std::filesystem::path& proc_root, std::uint32_t pid, std::string comm);

// full_process_name through a reader of the process folder that the caller keeps open.
[[nodiscard]] std::string full_process_name(platform::ProcReader& reader, std::uint32_t pid, std::string comm);

// The ranking of `processes` grouped per bundle (`bundle_of`) or command name, at most `limit`
// rows per list; rows of equal memory keep their processor order.
[[nodiscard]] TopApps rank_top_apps(const std::vector<ListedProcess>& processes,
    const std::function<std::optional<AppBundle>(std::uint32_t)>& bundle_of, std::size_t limit);

// The application bundle the process runs from; nothing for a negative identifier, an
// unreadable executable or one outside any bundle.
[[nodiscard]] std::optional<AppBundle> app_bundle_of_pid(std::int32_t pid);

// This machine's ranking: `ps` where the system has it (4-second limit), /proc on Linux (processor
// use over each process's life, as Linux's ps reports it). Blocking; never fails.
[[nodiscard]] TopApps list_top_apps(std::size_t limit);

}  // namespace brisklane::monitor
