/*
 * Turns one administrator line into an osascript call and sorts its ending into ran, cancelled or
 * an error text. The line is escaped into an AppleScript literal and run under a time limit; the
 * exit status is looked at before standard error.
 */
#include "maintenance/admin_prompt.h"

#include "core/number_text.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::maintenance {
namespace {

bool was_cancelled(std::string_view error_text)
{
    return error_text.find("-128") != std::string_view::npos || error_text.find("User canceled") != std::string_view::npos
        || error_text.find("User cancelled") != std::string_view::npos;
}

}  // namespace

std::string trimmed_error_text(std::string_view stderr_bytes)
{
    const std::string text = core::lossy_utf8(stderr_bytes);
    // This view points into text, so the result is copied out before text is destroyed.
    const std::string_view trimmed = core::trim_white_space(text);
    return trimmed.empty() ? std::string("unknown error") : std::string(trimmed);
}

std::string escape_applescript(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Shell backslashes must survive AppleScript's own unescaping: \( is sent as \\( and
        // reaches the shell as \( again.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string admin_prompt_script(const AdminLine& line)
{
    return "do shell script \"" + escape_applescript(line.text()) + "\" with administrator privileges";
}

PrivilegedOutcome run_admin_shell(const AdminLine& line)
{
    core::Command command;
    command.program = "osascript";
    command.args = {"-e", admin_prompt_script(line)};
    command.stderr_to = core::ErrorOutput::Capture;
    auto run = core::run_command(command, kAdminPromptLimitSecs);
    if (!run) {
        // Any failure other than not starting is reported as the time limit, 30 * 60 / 60 = 30
        // minutes.
        if (run.error().kind == core::RunFailure::Kind::NotStarted)
            return std::unexpected("Failed to launch osascript: " + platform::os_error_text(run.error().error));
        return std::unexpected("Command failed: the administrator prompt got no answer within "
                               + core::integer_text(std::uint64_t{kAdminPromptLimitSecs / 60}) + " minutes");
    }
    if (run->wait_status == 0)
        return Privileged::Ran;
    const std::string error_text = core::lossy_utf8(run->stderr_bytes);
    // Tested only after a non-zero exit, so a line that succeeded while printing "-128" still
    // counts as run.
    if (was_cancelled(error_text))
        return Privileged::Cancelled;
    return std::unexpected("Command failed: " + trimmed_error_text(run->stderr_bytes));
}

PrivilegedOutcome run_admin_shell(const std::expected<AdminLine, std::string>& line)
{
    if (!line)
        return std::unexpected(line.error());
    return run_admin_shell(*line);
}

}  // namespace brisklane::maintenance
