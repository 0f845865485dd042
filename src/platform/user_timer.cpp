#include "platform/user_timer.h"

#include <algorithm>

namespace brisklane::platform {
namespace {

bool has_control_character(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::unexpected<std::string> cannot_carry(std::string_view what)
{
    return std::unexpected("The " + std::string(what) + " holds characters a systemd unit cannot carry");
}

// Text whose "%" specifiers systemd would expand, with each "%" doubled.
std::string without_specifiers(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

// One word of an Exec line: quoted, with backslash and quote escaped for systemd's C-style
// unescaping, "%" doubled against specifiers and "$" doubled against variable expansion.
std::string exec_word(std::string_view word)
{
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"')
            out += '\\';
        else if (c == '%' || c == '$')
            out += c;
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::optional<std::filesystem::path> user_unit_dir(const std::optional<std::filesystem::path>& config_home,
                                                   const std::optional<std::filesystem::path>& home)
{
    if (config_home && config_home->is_absolute())
        return *config_home / "systemd/user";
    if (home)
        return *home / ".config/systemd/user";
    return std::nullopt;
}

std::string service_unit_name(const UserTimer& timer)
{
    return timer.name + ".service";
}

std::string timer_unit_name(const UserTimer& timer)
{
    return timer.name + ".timer";
}

std::expected<std::string, std::string> service_unit_text(const UserTimer& timer)
{
    if (timer.command.empty() || !std::filesystem::path(timer.command.front()).is_absolute())
        return std::unexpected(std::string("The program of a systemd unit must be an absolute path"));
    // systemd refuses quotes and backslashes in the program's path, and would expand a "$" in
    // the word it also passes as argv[0]: such a path cannot be named exactly.
    if (timer.command.front().find_first_of("\"'\\$") != std::string::npos)
        return cannot_carry("program path");
    std::string exec;
    for (const auto& word : timer.command) {
        if (has_control_character(word))
            return cannot_carry("program or an argument");
        // Appended piece by piece: g++ 12 warns of an unbounded memcpy in `separator + std::string`, a false positive.
        if (!exec.empty())
            exec += ' ';
        exec += exec_word(word);
    }
    const std::string log = timer.log.string();
    if (!timer.log.is_absolute() || has_control_character(log))
        return cannot_carry("log path");
    if (has_control_character(timer.description))
        return cannot_carry("description");
    const std::string output = without_specifiers(log);
    return "[Unit]\n"
           "Description=" + without_specifiers(timer.description) + "\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" + exec + "\n"
           "StandardOutput=append:" + output + "\n"
           "StandardError=append:" + output + "\n"
           // A scheduled cleanup runs while the person works: it yields the processor and the disk.
           "Nice=10\n"
           "IOSchedulingClass=idle\n";
}

std::expected<std::string, std::string> timer_unit_text(const UserTimer& timer)
{
    if (has_control_character(timer.on_calendar))
        return cannot_carry("calendar expression");
    if (has_control_character(timer.description))
        return cannot_carry("description");
    return "[Unit]\n"
           "Description=" + without_specifiers(timer.description) + "\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=" + timer.on_calendar + "\n"
           // A run missed while the machine was off or asleep happens when it is next up, as a
           // launch agent's calendar job does.
           "Persistent=true\n"
           // At its minute, as a calendar job starts, not anywhere in the minute after it (the
           // timer's default accuracy, kept for timers that fire often).
           "AccuracySec=1s\n"
           "Unit=" + service_unit_name(timer) + "\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

}  // namespace brisklane::platform
