#pragma once  // src/maintenance/admin_prompt.h: running one fixed line as root after the system's password prompt

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "maintenance/admin_lines.h"

namespace brisklane::maintenance {

// How a privileged operation ended when it did not fail.
enum class Privileged {
    Ran,        // the work ran (with or without a prompt)
    Cancelled,  // the user dismissed the password prompt; nothing ran
    NotAsked,   // a password would have been needed, and the caller asked for no prompt; nothing ran
};

// Success as above, or one English error text. A cancel is never an error.
using PrivilegedOutcome = std::expected<Privileged, std::string>;

// How long the prompt and the line after it may take: the prompt waits for a person, and the
// Spotlight and snapshot lines can run a while after it.
inline constexpr std::uint32_t kAdminPromptLimitSecs = 30 * 60;

// A tool's standard error as text (invalid UTF-8 replaced), trimmed, or "unknown error" when empty.
[[nodiscard]] std::string trimmed_error_text(std::string_view stderr_bytes);

// `text` as the inside of an AppleScript string literal: each backslash doubled and each double
// quote preceded by a backslash, in one pass, so no escape is escaped twice.
[[nodiscard]] std::string escape_applescript(std::string_view text);

// `do shell script "<escaped line>" with administrator privileges`
[[nodiscard]] std::string admin_prompt_script(const AdminLine& line);

// Runs `line` as root through osascript's administrator prompt. Exit 0 is Ran; standard error
// holding "-128", "User canceled" or "User cancelled" is Cancelled; otherwise "Command failed: "
// with standard error trimmed (or "unknown error"), "Failed to launch osascript: <system error>"
// when it cannot start, and a sentence naming the limit when kAdminPromptLimitSecs run out.
// Blocks until the person answers.
[[nodiscard]] PrivilegedOutcome run_admin_shell(const AdminLine& line);

// run_admin_shell of a line that may not be buildable on this system: its builder's failure is
// the outcome.
[[nodiscard]] PrivilegedOutcome run_admin_shell(const std::expected<AdminLine, std::string>& line);

}  // namespace brisklane::maintenance
