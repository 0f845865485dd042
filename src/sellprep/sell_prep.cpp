/*
 * Gathers what a machine still holds of its owner by running system tools and reading their text
 * output, then writes the result as JSON. collect_sell_prep_status runs the probes in turn; each
 * command has a time limit, and its output is made valid UTF-8 before a parser sees it. The
 * parsers keep no state and can be called on their own with sample text. Trouble in a tool becomes
 * an empty field instead of an error, except that a failed account listing reads as signed out.
 */
#include "sellprep/sell_prep.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/number_text.h"
#include "core/text.h"
#include "core/time_text.h"

namespace brisklane::sellprep {
namespace {

using nlohmann::ordered_json;

// At about 31.6 million seconds a year this comes to some 3.2e18 seconds, under the signed 64-bit
// limit of about 9.2e18, so the final sum in parse_latest_backup cannot overflow.
constexpr std::int64_t max_year = 100'000'000'000;

// A decimal number: an optional "+", then ASCII digits only.
std::optional<std::int64_t> read_decimal(std::string_view piece)
{
    // Only one sign is dropped, so "+7" reads as 7 while "+", "++7" and "-7" give nothing.
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return core::parse_signed(piece);
}

std::vector<std::string> sorted_unique(std::vector<std::string> names)
{
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool exited_zero(const core::RunOutput& run) { return run.wait_status == 0; }

// Nothing means the command gave no result; a tool that ran and failed still returns its output,
// so callers must check exited_zero themselves.
std::optional<core::RunOutput> probe(std::string tool, std::vector<std::string> args, std::uint32_t limit_secs)
{
    core::Command command{.program = std::move(tool), .args = std::move(args), .stdin_bytes = std::string()};
    command.stderr_to = core::ErrorOutput::Capture;
    auto run = core::run_command(command, limit_secs);
    if (!run)
        return std::nullopt;
    return std::move(*run);
}

std::vector<std::string> paired_devices(std::uint32_t limit_secs)
{
    // The system profiler exists only on macOS; bluetoothctl answers the same question on Linux.
    core::Command profiler{.program = "system_profiler", .args = {"SPBluetoothDataType", "-json"}, .stdin_bytes = std::string()};
    profiler.stderr_to = core::ErrorOutput::Capture;
    // Called directly and not through probe, because the kind of failure decides whether
    // bluetoothctl is tried.
    auto run = core::run_command(profiler, limit_secs);
    if (run)
        return exited_zero(*run) ? parse_bluetooth_profile(core::lossy_utf8(run->stdout_bytes)) : std::vector<std::string>{};
    // Only a profiler that could not be started leads to the Linux tool; one that started and then
    // failed, for instance by running out of time, ends the search with no devices.
    if (run.error().kind != core::RunFailure::Kind::NotStarted)
        return {};
    // Without its daemon, bluetoothctl waits for it forever; its own limit ends that sooner.
    auto linux_run = probe("bluetoothctl", {"--timeout", "5", "devices", "Paired"}, limit_secs);
    if (!linux_run || !exited_zero(*linux_run))
        return {};
    return parse_bluetoothctl_devices(core::lossy_utf8(linux_run->stdout_bytes));
}

}  // namespace

void to_json(ordered_json& out, const SellPrepStatus& status)
{
    // Starting from an explicit array makes a machine without volumes give [] and not null.
    ordered_json volumes = ordered_json::array();
    for (const auto& volume : status.external_volumes)
        volumes.push_back({{"name", volume.name}, {"path", volume.path}});
    // All four keys are written every time; an unknown time or account state becomes null, which
    // keeps it apart from 0 and false.
    out = {
        {"last_backup_secs", status.last_backup_secs ? ordered_json(*status.last_backup_secs) : ordered_json()},
        {"apple_account_signed_in",
         status.apple_account_signed_in ? ordered_json(*status.apple_account_signed_in) : ordered_json()},
        {"bluetooth_devices", status.bluetooth_devices},
        {"external_volumes", std::move(volumes)},
    };
}

std::optional<std::int64_t> parse_latest_backup(std::string_view output)
{
    const auto lines = core::split_lines(output);
    if (lines.empty())
        return std::nullopt;
    // Only the last line counts, so messages printed before the path are ignored.
    std::string_view name = core::trim_white_space(lines.back());
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name.ends_with(".backup"))
        name.remove_suffix(7);
    else if (name.ends_with(".previous"))
        name.remove_suffix(9);

    // Splits at every dash and keeps empty pieces, so a doubled or leading dash changes the count
    // and the name is refused below. "2024-01-15-103000" gives 2024, 01, 15 and 103000.
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto dash = name.find('-', start);
        pieces.push_back(name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    // The six-character check must come before the substr calls, which cut the time into three
    // pairs.
    if (pieces.size() != 4 || pieces[3].size() != 6)
        return std::nullopt;
    const auto year = read_decimal(pieces[0]);
    const auto month = read_decimal(pieces[1]);
    const auto day = read_decimal(pieces[2]);
    const auto hours = read_decimal(pieces[3].substr(0, 2));
    const auto minutes = read_decimal(pieces[3].substr(2, 2));
    const auto seconds = read_decimal(pieces[3].substr(4, 2));
    if (!year || !month || !day || !hours || !minutes || !seconds)
        return std::nullopt;
    // No lower bound is needed for the time, since read_decimal gives no negative numbers. A leap
    // second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hours > 23 || *minutes > 59 || *seconds > 59)
        return std::nullopt;
    // Years past this cannot be told in signed 64-bit seconds.
    if (*year > max_year)
        return std::nullopt;

    // The day is not checked against the month: the 31st of April is the 1st of May.
    const std::int64_t days = core::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // For 2024-01-15-103000, 19737 days give 1705276800 and 10:30:00 adds 37800, so the answer is
    // 1705314600.
    return days * 86400 + *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<bool> account_signed_in(const std::optional<core::RunOutput>& run)
{
    if (!run)
        return std::nullopt;
    if (!exited_zero(*run))
        return false;
    // A listing that ran well but holds no "AccountID" means signed out, the same answer as a
    // failed run.
    return core::lossy_utf8(run->stdout_bytes).find("AccountID") != std::string::npos;
}

std::vector<std::string> parse_bluetooth_profile(std::string_view json_text)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends in the empty list below.
    const auto document = nlohmann::json::parse(json_text, nullptr, false);
    if (!document.is_object())
        return {};
    const auto controllers = document.find("SPBluetoothDataType");
    if (controllers == document.end() || !controllers->is_array())
        return {};
    std::vector<std::string> names;
    for (const auto& controller : *controllers) {
        if (!controller.is_object())
            continue;
        for (const char* list_name : {"device_connected", "device_not_connected"}) {
            const auto list = controller.find(list_name);
            if (list == controller.end() || !list->is_array())
                continue;
            for (const auto& entry : *list)
                if (entry.is_object())
                    for (const auto& [device, facts] : entry.items())
                        names.push_back(device);
        }
    }
    // A device listed under two controllers, or in both lists, is kept once.
    return sorted_unique(std::move(names));
}

std::vector<std::string> parse_bluetoothctl_devices(std::string_view output)
{
    constexpr std::string_view prefix = "Device ";
    constexpr std::size_t address_length = 17;  // six two-digit hexadecimal pairs with colons
    std::vector<std::string> names;
    for (const std::string_view line : core::split_lines(output)) {
        // The length test comes first so that the index after it stays inside the line. The prefix
        // takes 7 characters and the address 17, so the separating space is at index 24 and a name
        // of at least one character starts at 25.
        if (!line.starts_with(prefix) || line.size() <= prefix.size() + address_length + 1
            || line[prefix.size() + address_length] != ' ')
            continue;
        names.emplace_back(line.substr(prefix.size() + address_length + 1));
    }
    // Addresses are dropped, so two devices sharing a name appear as one.
    return sorted_unique(std::move(names));
}

SellPrepStatus collect_sell_prep_status(const SellPrepSources& sources)
{
    // Each probe has its own limit, so the waits of several hung tools add up.
    SellPrepStatus status;
    if (auto backup = probe("tmutil", {"latestbackup"}, sources.probe_limit_secs); backup && exited_zero(*backup))
        status.last_backup_secs = parse_latest_backup(core::lossy_utf8(backup->stdout_bytes));
    // The whole optional is passed on, because account_signed_in must tell a run that never
    // happened from one that failed.
    status.apple_account_signed_in
        = account_signed_in(probe("defaults", {"read", "MobileMeAccounts", "Accounts"}, sources.probe_limit_secs));
    status.bluetooth_devices = paired_devices(sources.probe_limit_secs);
    for (auto& volume : storage::external_volumes(sources.volumes))
        status.external_volumes.push_back({std::move(volume.name), std::move(volume.path)});
    return status;
}

}  // namespace brisklane::sellprep
