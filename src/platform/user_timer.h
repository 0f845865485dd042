#pragma once  // src/platform/user_timer.h: a systemd user timer, Linux's stand-in for a per-user launch agent

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisklane::platform {

// A program the user's service manager starts at calendar times: a service unit that runs it
// and a timer unit that starts the service, both named after `name`.
struct UserTimer {
    std::string name;                  // the units' name without suffix: "com.brisklane.scheduler"
    std::string description;           // shown by `systemctl --user list-timers` and the journal
    std::vector<std::string> command;  // an absolute program, then its arguments
    std::string on_calendar;           // a systemd calendar expression: "Sun *-*-* 03:05:00"
    std::filesystem::path log;         // standard output and error are appended here
};

// The folder the user's service manager reads the user's own units from: `config_home` (the
// XDG configuration folder), else `home`/.config, joined with "systemd/user". Nothing when
// neither is known.
[[nodiscard]] std::optional<std::filesystem::path> user_unit_dir(const std::optional<std::filesystem::path>& config_home,
                                                                 const std::optional<std::filesystem::path>& home);

// "<name>.service" and "<name>.timer".
[[nodiscard]] std::string service_unit_name(const UserTimer& timer);
[[nodiscard]] std::string timer_unit_name(const UserTimer& timer);

// The service unit: a one-shot run of `command` at low processor and disk priority (as a
// background launch agent runs), its output appended to `log`. Each word is quoted and escaped
// for systemd ("%" and "$" doubled, so no specifier or variable changes it). Refuses, with a
// sentence naming the text, a program that is not absolute or whose path holds a quote, a
// backslash or "$", and a text holding a line break or another control character, which a unit
// file cannot carry as written. The texts must be
// valid UTF-8; callers check that (the agent's property list refuses anything else).
[[nodiscard]] std::expected<std::string, std::string> service_unit_text(const UserTimer& timer);

// The timer unit: `on_calendar`, caught up after the machine was off or asleep at the time
// (Persistent), wanted by timers.target so enabling it starts it with the session. Refuses a
// calendar expression that holds a control character.
[[nodiscard]] std::expected<std::string, std::string> timer_unit_text(const UserTimer& timer);

}  // namespace brisklane::platform
