/*
 * Runs the Quick Look tool once and reduces its outcome to one text to show or one error. Failure
 * to run is settled first, then the exit status, and only then is the tool's own output chosen.
 */
#include "privacy/quicklook_reset.h"

#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::privacy {
namespace {

// Resetting takes a moment; the limit only bounds a tool that hangs.
constexpr std::uint32_t kQlmanageTimeoutSecs = 30;

// The bytes are decoded before trimming, and the result is a string of its own.
std::string trimmed_text(const std::string& bytes)
{
    return std::string(core::trim_white_space(core::lossy_utf8(bytes)));
}

}  // namespace

std::expected<std::string, std::string> reset_quicklook_cache()
{
    const core::Command command{.program = "qlmanage", .args = {"-r", "cache"}, .stderr_to = core::ErrorOutput::Capture};
    const auto run = core::run_command(command, kQlmanageTimeoutSecs);
    if (!run) {
        // A timeout gets its own wording, because the other branch describes the failure through
        // an operating system error.
        if (run.error().kind == core::RunFailure::Kind::TimedOut)
            return std::unexpected("Failed to run qlmanage: no answer within " + std::to_string(kQlmanageTimeoutSecs) + " seconds");
        return std::unexpected("Failed to run qlmanage: " + platform::os_error_text(run.error().error));
    }
    const std::string out = trimmed_text(run->stdout_bytes);
    const std::string err = trimmed_text(run->stderr_bytes);
    // Checked before either output is used, so what a failed run printed is not returned as a
    // success.
    if (run->wait_status != 0)
        return std::unexpected("qlmanage exited with status " + core::wait_status_text(run->wait_status) + ": " + err);
    if (!out.empty())
        return out;
    if (!err.empty())
        return err;
    return std::string("Quick Look cache reset.");
}

}  // namespace brisklane::privacy
