#pragma once  // src/monitor/process_standing.h: what tells a process of the system from one of the user's

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::monitor {

// What the never-quit rules read about one process.
struct ProcessStanding {
    bool kernel_thread = false;            // one of the kernel's own threads, not a program
    std::optional<std::string> cgroup;     // its group in the unified hierarchy ("/user.slice/…")
    std::optional<std::uint32_t> login_uid;  // the login it descends from; nothing when no login started it
};

// `<proc_root>/<pid>/stat` (the PF_KTHREAD flag), `cgroup` (the "0::" line) and `loginuid`
// (4294967295 is "unset"); what cannot be read stays empty. Blocking.
[[nodiscard]] ProcessStanding read_process_standing(const std::filesystem::path& proc_root, std::uint32_t pid);

// Who asks for a quit: the user and process this program runs as, the processes it runs under
// (its parent, the shell or terminal that started it, the session's own processes, up to but
// without pid 1: ending one of them ends this program or the session it lives in), and the
// login it descends from.
struct QuitAsker {
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    std::vector<std::uint32_t> ancestors;
    std::optional<std::uint32_t> login_uid;
};

// The asker `own_pid` running as `own_uid`, its ancestors and login read under `proc_root`
// (a parent that cannot be read ends the chain). Blocking.
[[nodiscard]] QuitAsker read_quit_asker(const std::filesystem::path& proc_root, std::uint32_t own_pid,
                                        std::uint32_t own_uid);

// This process as the asker, read from /proc.
[[nodiscard]] QuitAsker this_process_asker();

// Whether the process belongs to the system's services rather than to a login: the service
// manager runs it as a system service (its group lies in "/system.slice/"), or the asker runs as
// root, came from a login, and the process did not come from the same one. Run as root, every daemon is
// owned by the asker's user, so this is what keeps them from counting as the user's own apps.
[[nodiscard]] bool is_system_service(const ProcessStanding& process, const QuitAsker& asker);

// The group path of a `cgroup` file: the unified hierarchy's "0::<path>" line; nothing when
// there is none.
[[nodiscard]] std::optional<std::string> unified_cgroup(std::string_view cgroup_file);

}  // namespace brisklane::monitor
