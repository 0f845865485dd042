/*
 * Finds the processes that hold an external volume and ejects such a volume. Both public calls
 * first check the path against the volumes mounted now, so an unlisted path reaches neither lsof
 * nor an ejection. Listing passes lsof's output through parse_lsof_holders; ejecting goes through
 * run_eject_step, which words failures with failure_text, or through GIO where the disk tool does
 * not exist.
 */
#include "storage/volume_holders.h"

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/json.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/gio_volumes.h"
#include "platform/os_error.h"

namespace brisklane::storage {
namespace {

std::optional<std::uint32_t> parse_pid(std::string_view text)
{
    // from_chars accepts no leading plus, so one is removed here; "++5" still fails.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12a", and the error code refuses numbers too
    // large for 32 bits, such as 4294967296.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// What a tool run that did not succeed tells the user.
std::string failure_text(std::string_view tool, const std::expected<core::RunOutput, core::RunFailure>& run)
{
    // No result means there is no exit status to read: the tool ran out of time or the system
    // reported an error.
    if (!run) {
        if (run.error().kind == core::RunFailure::Kind::TimedOut)
            return std::string(tool) + " did not finish within " + std::to_string(kEjectLimitSecs) + " seconds";
        return platform::os_error_text(run.error().error);
    }
    const std::string said(core::trim_white_space(core::lossy_utf8(run->stderr_bytes)));
    if (!said.empty())
        return said;
    // This is the raw wait status, which also encodes death by a signal, so WEXITSTATUS has a
    // meaning only after WIFEXITED holds.
    const int status = run->wait_status;
    if (WIFEXITED(status))
        return std::string(tool) + " exited with status " + std::to_string(WEXITSTATUS(status));
    return std::string(tool) + " exited with " + core::wait_status_text(status);
}

std::expected<void, std::string> run_eject_step(std::string_view tool, std::vector<std::string> args)
{
    const auto run = core::run_command(
        core::Command{.program = std::string(tool), .args = std::move(args), .stderr_to = core::ErrorOutput::Capture},
        kEjectLimitSecs);
    // A raw status of 0 means a normal exit with code 0; a tool killed by a signal gives another
    // value and counts as failed.
    if (run && run->wait_status == 0)
        return {};
    return std::unexpected(failure_text(tool, run));
}

}  // namespace

void to_json(core::Json& out, const VolumeHolder& holder)
{
    out = core::Json::object();
    out["pid"] = holder.pid;
    out["name"] = holder.name;
}

// g++ 12 warns that `current` may be used uninitialized, the known false positive for a
// std::optional whose value is read only after it was tested.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::vector<VolumeHolder> parse_lsof_holders(std::string_view output)
{
    std::vector<VolumeHolder> holders;
    std::optional<std::uint32_t> current;
    for (std::string_view line : core::split_lines(output)) {
        // The splitter drops a carriage return only before a line feed; the last line's goes here.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // For the lines "p412", "cbash", "csh", "px", "czsh" the result is just 412 with "bash":
        // the first name uses up the pid, and "px" leaves none for "zsh".
        if (line.starts_with('p')) {
            current = parse_pid(line.substr(1));
        } else if (line.starts_with('c') && line.size() > 1 && current) {
            holders.push_back(VolumeHolder{*current, std::string(line.substr(1))});
            current.reset();
        }
    }
    // The pid breaks ties between equal names, so the same holders come out in the same order
    // however lsof listed them.
    std::sort(holders.begin(), holders.end(), [](const VolumeHolder& a, const VolumeHolder& b) {
        return a.name != b.name ? a.name < b.name : a.pid < b.pid;
    });
    return holders;
}
#pragma GCC diagnostic pop

std::expected<std::vector<VolumeHolder>, std::string> list_volume_holders(std::string_view path,
                                                                         const VolumeSources& sources)
{
    if (!is_listed_external_volume(path, sources))
        return std::unexpected(std::string("That external volume is no longer mounted."));
    // "+c 0" keeps command names from being cut short, "-Fpc" selects the pid and command fields
    // the parser reads, and "+f --" makes lsof take the path as a whole file system.
    const auto output = core::run_capture("lsof", {"-nP", "+c", "0", "-Fpc", "+f", "--", std::string(path)}, kLsofLimitSecs);
    if (!output)
        return std::unexpected(std::string("Could not check which processes are using this volume."));
    // Empty output is a valid answer and gives an empty list, not an error.
    return parse_lsof_holders(*output);
}

std::expected<void, std::string> eject_volume(std::string_view path, const VolumeSources& sources)
{
    if (!is_listed_external_volume(path, sources))
        return std::unexpected(std::string("Not an ejectable external volume"));
    // The disk tool's result is final: when it fails, its error is returned and GIO is not tried.
    if (has_diskutil())
        return run_eject_step("diskutil", {"eject", std::string(path)});
    auto ejected = platform::eject_mount(std::string(path), kEjectLimitSecs);
    if (!ejected)  // GIO passes on umount's own lines, the last one ended
        return std::unexpected(std::string(core::trim_trailing_white_space(ejected.error())));
    return ejected;
}

}  // namespace brisklane::storage
