#include "monitor/process_standing.h"

#include <unistd.h>

#include <algorithm>

#include "core/text.h"
#include "monitor/tool_text.h"
#include "platform/procfs.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t unset_login_uid = 4294967295u;    // (uid_t)-1: no login
constexpr std::string_view system_services = "/system.slice/";
// A chain longer than this is a loop in a fixture, not a real process tree.
constexpr std::size_t max_ancestors = 4096;

std::optional<platform::PidStat> pid_stat(platform::ProcReader& reader, std::uint32_t pid)
{
    const std::string relative = std::to_string(pid) + "/stat";
    const auto text = reader.read(relative.c_str());
    return text ? platform::parse_pid_stat(*text) : std::nullopt;
}

std::optional<std::uint32_t> login_uid_of(platform::ProcReader& reader, std::uint32_t pid)
{
    const std::string relative = std::to_string(pid) + "/loginuid";
    const auto text = reader.read(relative.c_str());
    if (!text)
        return std::nullopt;
    const auto uid = parse_u32_field(trim_blanks(*text));
    if (!uid || *uid == unset_login_uid)
        return std::nullopt;
    return uid;
}

}  // namespace

std::optional<std::string> unified_cgroup(std::string_view cgroup_file)
{
    for (std::string_view line : core::split_lines(cgroup_file))
        if (line.starts_with("0::"))
            return std::string(line.substr(3));
    return std::nullopt;
}

ProcessStanding read_process_standing(const std::filesystem::path& proc_root, std::uint32_t pid)
{
    platform::ProcReader reader(proc_root);
    ProcessStanding standing;
    if (const auto stat = pid_stat(reader, pid))
        standing.kernel_thread = platform::is_kernel_thread(*stat);
    const std::string cgroup = std::to_string(pid) + "/cgroup";
    if (const auto text = reader.read(cgroup.c_str()))
        standing.cgroup = unified_cgroup(*text);
    standing.login_uid = login_uid_of(reader, pid);
    return standing;
}

QuitAsker read_quit_asker(const std::filesystem::path& proc_root, std::uint32_t own_pid, std::uint32_t own_uid)
{
    platform::ProcReader reader(proc_root);
    QuitAsker asker{own_uid, own_pid, {}, login_uid_of(reader, own_pid)};
    auto stat = pid_stat(reader, own_pid);
    while (stat && stat->parent_pid > 1 && asker.ancestors.size() < max_ancestors
           && std::ranges::find(asker.ancestors, stat->parent_pid) == asker.ancestors.end()) {
        asker.ancestors.push_back(stat->parent_pid);
        stat = pid_stat(reader, stat->parent_pid);
    }
    return asker;
}

QuitAsker this_process_asker()
{
    return read_quit_asker("/proc", static_cast<std::uint32_t>(::getpid()), static_cast<std::uint32_t>(::getuid()));
}

bool is_system_service(const ProcessStanding& process, const QuitAsker& asker)
{
    if (process.cgroup && process.cgroup->starts_with(system_services))
        return true;
    // Only root can signal another user's daemons; for anyone else the kernel refuses those
    // already, and a process of the user's own without the same login (an app the user's service
    // manager started where its login is not recorded) is still the user's to quit.
    return asker.uid == 0 && asker.login_uid && process.login_uid != asker.login_uid;
}

}  // namespace brisklane::monitor
