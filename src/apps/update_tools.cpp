/*
 * Runs the system tools of an update and reads identifying facts from application bundles.
 * run_update_tool turns the way a tool ended into success or one failure sentence, with last_line
 * picking the reason out of its standard error. code_signing_team_id runs codesign and leaves the
 * parsing to codesign_team_id, while open_address lets opener_for choose the program. The tool
 * runs block the caller, each up to a time limit.
 */
#include "apps/update_tools.h"

#include <cerrno>

#include <fmt/format.h>

#include "core/property_list.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "platform/tool_table.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> info_plist_text(const fs::path& bundle, const char* key)
{
    // The relative path must not begin with "/", since joining an absolute path would replace the
    // bundle's.
    const auto document = core::PlistDocument::read_file(bundle / "Contents/Info.plist");
    if (!document)
        return std::nullopt;
    return document->root().string_member(key);
}

// `open` where the system has it; elsewhere the desktop's handler takes web addresses only.
std::string_view opener_for(std::string_view address)
{
    if (platform::tool_path("open"))
        return "open";
    if (address.starts_with("https://") || address.starts_with("http://"))
        return "xdg-open";
    return "open";  // absent here: fails to start with the system's reason
}

}  // namespace

std::optional<std::string> last_line(std::string_view text)
{
    const auto lines = core::split_lines(text);
    // back() on an empty list is undefined, so this test has to come first.
    if (lines.empty())
        return std::nullopt;
    return std::string(lines.back());
}

std::expected<void, std::string> run_update_tool(std::string_view tool, const std::vector<std::string>& args,
                                                 std::uint32_t timeout_secs)
{
    const core::Command command{.program = std::string(tool), .args = args, .stderr_to = core::ErrorOutput::Capture};
    const auto ran = core::run_command(command, timeout_secs);
    if (!ran) {
        if (ran.error().kind == core::RunFailure::Kind::TimedOut)
            return std::unexpected(fmt::format("{} failed: ran longer than {} seconds", tool, timeout_secs));
        return std::unexpected(fmt::format("Couldn't run {}: {}", tool, platform::os_error_text(ran.error().error)));
    }
    // A wait status is 0 only after a normal exit with code 0, so other exit codes and death by a
    // signal both go on to the failure below.
    if (ran->wait_status == 0)
        return {};
    const auto line = last_line(core::lossy_utf8(ran->stderr_bytes));
    // A missing last line and an empty one are treated alike, so the sentence never ends after the
    // colon.
    return std::unexpected(fmt::format("{} failed: {}", tool, line && !line->empty() ? *line : "unknown error"));
}

std::optional<std::string> codesign_team_id(std::string_view report)
{
    for (const std::string_view raw : core::split_lines(report)) {
        const std::string_view line = core::trim_white_space(raw);
        if (!line.starts_with("TeamIdentifier="))
            continue;
        // 15 is the length of "TeamIdentifier=". An empty or "not set" value does not end the
        // search; a later line may still name a team.
        const std::string_view team = core::trim_white_space(line.substr(15));
        if (!team.empty() && team != "not set")
            return std::string(team);
    }
    return std::nullopt;
}

std::optional<std::string> code_signing_team_id(const fs::path& bundle)
{
    // codesign writes this report to standard error, so the capture here is the result itself, not
    // just material for a failure message.
    const core::Command command{
        .program = "codesign", .args = {"-dv", "--verbose=2", bundle.string()}, .stderr_to = core::ErrorOutput::Capture};
    const auto ran = core::run_with_timeout(command, kSignatureReadSecs);
    if (!ran)
        return std::nullopt;
    return codesign_team_id(core::lossy_utf8(ran->stderr_bytes));
}

std::optional<std::string> app_bundle_id_at(const fs::path& bundle)
{
    return info_plist_text(bundle, "CFBundleIdentifier");
}

std::optional<std::string> app_short_version_at(const fs::path& bundle)
{
    return info_plist_text(bundle, "CFBundleShortVersionString");
}

std::expected<void, std::string> open_address(std::string_view address)
{
    const core::Command command{.program = std::string(opener_for(address)), .args = {std::string(address)}};
    const auto ran = core::run_command(command, kOpenSecs);
    // Only an opener that could not start is a failure. One stopped after kOpenSecs (60 seconds)
    // or ending with an error still counts as opened, so callers go on to their "Opened" sentence.
    if (!ran && ran.error().kind == core::RunFailure::Kind::NotStarted)
        return std::unexpected(platform::os_error_text(ran.error().error));
    return {};  // the opener's own verdict is not ours to judge
}

}  // namespace brisklane::apps
