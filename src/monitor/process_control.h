#pragma once  // src/monitor/process_control.h: quitting one of the user's processes and describing one

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "monitor/process_standing.h"

namespace brisklane::monitor {

struct QuitResult {
    bool ok = true;
    std::string message;  // "Asked {} to quit."
};

struct ProcessDetails {
    std::uint32_t pid = 0;
    std::string name;
    std::uint32_t parent_pid = 0;
    std::string elapsed;   // ps's etime column, as printed
    std::string cpu_time;  // ps's time column, as printed
    std::optional<std::string> command_line;
    std::optional<std::vector<std::string>> open_files;  // null when lsof failed
    std::optional<std::vector<std::string>> ports;
    std::optional<std::string> signature;  // "Valid signature" or null
};

void to_json(core::Json& out, const QuitResult& v);
void to_json(core::Json& out, const ProcessDetails& v);

// One process held for the time of a quit, so that a signal can only reach the process that
// was checked, never a later one that got the same identifier.
class ProcessTarget {
public:
    virtual ~ProcessTarget() = default;
    // When the process identifier's current process started (clock ticks after boot), read
    // from the identifier; nothing when there is none.
    [[nodiscard]] virtual std::optional<std::uint64_t> start_time() = 0;
    // Whether the held process has not been reaped yet.
    [[nodiscard]] virtual bool running() = 0;
    // SIGTERM to the held process; false when it is gone or the signal was refused.
    [[nodiscard]] virtual bool terminate() = 0;
    // What tells a process of the system from one of the user's, read from the identifier.
    [[nodiscard]] virtual ProcessStanding standing() = 0;
};

// Opens a ProcessTarget for a process identifier (at most INT32_MAX); nothing when no process
// has it. On Linux a pidfd holds the process.
class ProcessOpener {
public:
    virtual ~ProcessOpener() = default;
    [[nodiscard]] virtual std::unique_ptr<ProcessTarget> open(std::int32_t pid) = 0;
};

[[nodiscard]] std::unique_ptr<ProcessOpener> make_system_process_opener();

// `ps -o uid=,comm= -p N` output: the owner and the name after its last "/"; nothing when the
// text has no blank after the owner or the owner is not a number.
struct ProcessOwner {
    std::uint32_t uid = 0;
    std::string name;
};
[[nodiscard]] std::optional<ProcessOwner> parse_ps_owner(std::string_view output);

// Asks the user's own process `pid` named `name` to quit (SIGTERM) after these checks, each
// with its message: not pid 0 or 1, not the asker itself nor a process it runs under ("That
// process can't be quit."); still there ("That process has already exited."); owned by the
// asker's user ("Only your own apps can be quit from here."); not a system process by name,
// not a kernel thread and not a system service ("{} is a system process and can't be quit.");
// the same name, byte for byte, and the same process as when it was checked ("The app changed
// since the list was loaded. Refresh and try again."). A name the kernel cut at 15 bytes is
// completed first (full_process_name), so a longer requested name that merely begins with the
// cut one is refused, and the answers name the process by its whole name. The process is held
// from before the checks to the signal and its start time compared again just before it, so a
// reused identifier is never signalled. A signal that fails gives "Couldn't quit {}.". Runs `ps` (3-second limit). Blocks.
[[nodiscard]] std::expected<QuitResult, std::string> quit_own_process(std::uint32_t pid, std::string_view name,
    ProcessOpener& opener, const QuitAsker& asker);

// One line of `ps -c -o ppid=,etime=,time=,comm=`: the parent, elapsed and processor time, and
// the name (its fields joined with single blanks); nothing when a field is missing or the
// parent is not a number.
[[nodiscard]] std::optional<ProcessDetails> parse_ps_detail_line(std::uint32_t pid, std::string_view line);

// The names of the "n" lines of `lsof -F n` output, at most 200.
[[nodiscard]] std::vector<std::string> lsof_name_fields(std::string_view output);

// lsof_name_fields of `lsof <args>`; nothing when lsof fails or exits with another status
// than 0. Runs lsof (5-second limit).
[[nodiscard]] std::optional<std::vector<std::string>> lsof_names(const std::vector<std::string>& args);

// Parent, running and processor time, command line, open files and network endpoints of `pid`,
// read twice from `ps` so that a process that changed or ended meanwhile is not described in
// place of the one the user picked; `name` must be the process's whole name (full_process_name),
// byte for byte, which the details then carry. Fails with "Process details are unavailable." (pid 0),
// "Could not read this process." (no ps output) or "This process changed or has already
// exited.". Up to six tool runs. Blocks.
[[nodiscard]] std::expected<ProcessDetails, std::string> read_process_details(std::uint32_t pid, std::string_view name);

}  // namespace brisklane::monitor
