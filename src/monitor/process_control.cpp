#include "monitor/process_control.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/runner.h"
#include "core/text.h"
#include "monitor/processes.h"
#include "monitor/tool_text.h"
#include "platform/procfs.h"
#include "platform/unique_fd.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t quit_check_limit_secs = 3;
constexpr std::uint32_t ps_detail_limit_secs = 4;
constexpr std::uint32_t lsof_limit_secs = 5;
constexpr std::uint32_t codesign_limit_secs = 5;
constexpr std::size_t max_lsof_names = 200;

constexpr std::string_view cannot_quit = "That process can't be quit.";
constexpr std::string_view already_exited = "That process has already exited.";
constexpr std::string_view not_yours = "Only your own apps can be quit from here.";
constexpr std::string_view app_changed = "The app changed since the list was loaded. Refresh and try again.";
constexpr std::string_view process_changed = "This process changed or has already exited.";

std::optional<std::uint64_t> proc_start_ticks(std::int32_t pid)
{
    platform::ProcReader reader;
    const std::string relative = std::to_string(pid) + "/stat";
    auto text = reader.read(relative.c_str());
    if (!text)
        return std::nullopt;
    auto stat = platform::parse_pid_stat(*text);
    if (!stat)
        return std::nullopt;
    return stat->start_ticks;
}

#ifdef __linux__
// A pidfd refers to one process for as long as it is open: once that process is reaped, the
// descriptor stays dead even when the kernel hands its identifier to a new process.
class PidfdTarget final : public ProcessTarget {
public:
    PidfdTarget(std::int32_t pid, platform::UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}

    std::optional<std::uint64_t> start_time() override { return proc_start_ticks(pid_); }
    // Another user's process exists too: the kernel refuses the probe instead of failing it.
    bool running() override { return send(0) || errno == EPERM; }
    bool terminate() override { return send(SIGTERM); }
    ProcessStanding standing() override { return read_process_standing("/proc", static_cast<std::uint32_t>(pid_)); }

private:
    bool send(int signal) { return ::syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0) == 0; }

    std::int32_t pid_;
    platform::UniqueFd fd_;
};

class PidfdOpener final : public ProcessOpener {
public:
    std::unique_ptr<ProcessTarget> open(std::int32_t pid) override
    {
        platform::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!fd)
            return nullptr;
        return std::make_unique<PidfdTarget>(pid, std::move(fd));
    }
};
#else
// Without process descriptors the start time, compared right before the signal, is the guard.
class PidTarget final : public ProcessTarget {
public:
    explicit PidTarget(std::int32_t pid) : pid_(pid) {}
    std::optional<std::uint64_t> start_time() override { return proc_start_ticks(pid_); }
    bool running() override { return ::kill(pid_, 0) == 0 || errno == EPERM; }
    bool terminate() override { return ::kill(pid_, SIGTERM) == 0; }
    ProcessStanding standing() override { return read_process_standing("/proc", static_cast<std::uint32_t>(pid_)); }

private:
    std::int32_t pid_;
};

class PidOpener final : public ProcessOpener {
public:
    std::unique_ptr<ProcessTarget> open(std::int32_t pid) override
    {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return nullptr;
        return std::make_unique<PidTarget>(pid);
    }
};
#endif

// A kernel thread, or a system service whose owner is the asker's user only because the asker
// runs as root.
bool belongs_to_system(ProcessTarget& target, const QuitAsker& asker)
{
    const ProcessStanding standing = target.standing();
    return standing.kernel_thread || is_system_service(standing, asker);
}

std::string first_line(std::string_view text)
{
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string(line);
}

// The name completed where the kernel cut it, so that it is the one the list shows.
std::optional<ProcessDetails> read_ps_detail(std::uint32_t pid, bool& ran)
{
    auto output = core::run_capture("ps", {"-p", std::to_string(pid), "-c", "-o", "ppid=,etime=,time=,comm="},
        ps_detail_limit_secs);
    ran = output.has_value();
    if (!output)
        return std::nullopt;
    auto details = parse_ps_detail_line(pid, first_line(*output));
    if (details)
        details->name = full_process_name("/proc", pid, std::move(details->name));
    return details;
}

std::optional<std::string> command_line_of(std::uint32_t pid)
{
    auto output = core::run_capture("ps", {"-p", std::to_string(pid), "-o", "command="}, ps_detail_limit_secs);
    if (!output)
        return std::nullopt;
    const auto trimmed = trim_blanks(*output);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

std::optional<std::string> signature_of(std::uint32_t pid)
{
    auto exe = platform::process_executable("/proc", pid);
    if (!exe || !core::is_valid_utf8(*exe))
        return std::nullopt;
    if (!core::run_capture_ok(core::Command{.program = "codesign", .args = {"-v", *exe}}, codesign_limit_secs))
        return std::nullopt;
    return "Valid signature";
}

}  // namespace

void to_json(core::Json& out, const QuitResult& v)
{
    out = {{"ok", v.ok}, {"message", v.message}};
}

void to_json(core::Json& out, const ProcessDetails& v)
{
    const auto optional_text = [](const std::optional<std::string>& t) { return t ? core::Json(*t) : core::Json(); };
    const auto optional_list = [](const std::optional<std::vector<std::string>>& l) { return l ? core::Json(*l) : core::Json(); };
    out = {{"pid", v.pid}, {"name", v.name}, {"parent_pid", v.parent_pid}, {"elapsed", v.elapsed},
        {"cpu_time", v.cpu_time}, {"command_line", optional_text(v.command_line)},
        {"open_files", optional_list(v.open_files)}, {"ports", optional_list(v.ports)},
        {"signature", optional_text(v.signature)}};
}

std::unique_ptr<ProcessOpener> make_system_process_opener()
{
#ifdef __linux__
    return std::make_unique<PidfdOpener>();
#else
    return std::make_unique<PidOpener>();
#endif
}

std::optional<ProcessOwner> parse_ps_owner(std::string_view output)
{
    const std::string_view text = trim_blanks(output);
    const std::size_t blank = text.find_first_of(" \t\n\r\v\f");
    if (blank == std::string_view::npos)
        return std::nullopt;
    const auto uid = parse_u32_field(text.substr(0, blank));
    if (!uid)
        return std::nullopt;
    std::string_view rest = trim_blanks(text.substr(blank));
    if (const std::size_t slash = rest.rfind('/'); slash != std::string_view::npos)
        rest.remove_prefix(slash + 1);
    return ProcessOwner{*uid, std::string(rest)};
}

std::expected<QuitResult, std::string> quit_own_process(std::uint32_t pid, std::string_view name,
    ProcessOpener& opener, const QuitAsker& asker)
{
    if (pid < 2 || pid == asker.pid || std::ranges::find(asker.ancestors, pid) != asker.ancestors.end())
        return std::unexpected(std::string(cannot_quit));
    // An identifier beyond INT32_MAX is no process; it must never become a negative pid_t,
    // which kill would read as a process group or as every process of the user.
    const bool fits = pid <= static_cast<std::uint32_t>(INT32_MAX);
    std::unique_ptr<ProcessTarget> target;
    std::optional<std::uint64_t> started;
    if (fits) {
        target = opener.open(static_cast<std::int32_t>(pid));
        if (!target)
            return std::unexpected(std::string(already_exited));
        // Read while the held process is known to be alive, so the time is that process's own.
        started = target->start_time();
        if (!started || !target->running())
            return std::unexpected(std::string(already_exited));
    }

    auto listing = core::run_capture("ps", {"-o", "uid=,comm=", "-p", std::to_string(pid)}, quit_check_limit_secs);
    if (!listing)
        return std::unexpected(std::string(already_exited));
    auto owner = parse_ps_owner(*listing);
    if (!owner)
        return std::unexpected(std::string(already_exited));
    if (owner->uid != asker.uid)
        return std::unexpected(std::string(not_yours));
    // ps gives the kernel's name, cut at 15 bytes: "averyveryverylo" would match every longer
    // name that begins with it. The whole name is compared, as the list shows it. The start time
    // compared below tells that it, and the standing read here, are the held process's.
    const std::string full_name = full_process_name("/proc", pid, owner->name);
    if (is_system_process(full_name) || is_system_process(owner->name) || is_system_process(name)
        || (target && belongs_to_system(*target, asker)))
        return std::unexpected(full_name + " is a system process and can't be quit.");
    if (full_name != name || !target)
        return std::unexpected(std::string(app_changed));
    // ps read the identifier's process, which need not be the held one: the start time tells.
    if (target->start_time() != started)
        return std::unexpected(std::string(app_changed));
    if (!target->terminate())
        return std::unexpected("Couldn't quit " + full_name + ".");
    return QuitResult{true, "Asked " + full_name + " to quit."};
}

std::optional<ProcessDetails> parse_ps_detail_line(std::uint32_t pid, std::string_view line)
{
    const auto fields = blank_fields(line);
    if (fields.size() < 3)
        return std::nullopt;
    const auto parent = parse_u32_field(fields[0]);
    if (!parent)
        return std::nullopt;
    ProcessDetails details;
    details.pid = pid;
    details.parent_pid = *parent;
    details.elapsed = std::string(fields[1]);
    details.cpu_time = std::string(fields[2]);
    // Appended piece by piece: g++ 12 warns of an unbounded memcpy in `separator + std::string`, a false positive.
    for (std::size_t i = 3; i < fields.size(); ++i) {
        if (!details.name.empty())
            details.name += ' ';
        details.name += fields[i];
    }
    if (details.name.empty())
        return std::nullopt;
    return details;
}

std::vector<std::string> lsof_name_fields(std::string_view output)
{
    std::vector<std::string> names;
    for (auto line : core::split_lines(output)) {
        if (line.size() > 1 && line.front() == 'n')
            names.emplace_back(line.substr(1));
        if (names.size() == max_lsof_names)
            break;
    }
    return names;
}

std::optional<std::vector<std::string>> lsof_names(const std::vector<std::string>& args)
{
    auto output = core::run_capture_ok(core::Command{.program = "lsof", .args = args}, lsof_limit_secs);
    if (!output)
        return std::nullopt;
    return lsof_name_fields(*output);
}

std::expected<ProcessDetails, std::string> read_process_details(std::uint32_t pid, std::string_view name)
{
    if (pid == 0)
        return std::unexpected(std::string("Process details are unavailable."));
    bool ran = false;
    auto details = read_ps_detail(pid, ran);
    if (!ran)
        return std::unexpected(std::string("Could not read this process."));
    if (!details || details->name != name)
        return std::unexpected(std::string(process_changed));

    const std::string id = std::to_string(pid);
    details->command_line = command_line_of(pid);
    details->open_files = lsof_names({"-n", "-P", "-a", "-p", id, "-F", "n"});
    details->ports = lsof_names({"-n", "-P", "-a", "-p", id, "-i", "-F", "n"});
    details->signature = signature_of(pid);

    auto again = read_ps_detail(pid, ran);
    if (!again || again->name != details->name || again->parent_pid != details->parent_pid)
        return std::unexpected(std::string(process_changed));
    return std::move(*details);
}

}  // namespace brisklane::monitor
