/*
 * Lists and deletes local snapshots by running tmutil, and turns its listing into records. A
 * listing goes line by line through parse_snapshot_name, which sorts snapshots by name prefix into
 * Time Machine ones and system-managed ones and derives the date to show. A deletion goes the
 * other way: the date must pass a strict form check before the tool is started. Both share
 * run_tmutil, which turns a failed start, a timeout or a nonzero status into one error text.
 */
#include "storage/local_snapshots.h"

#include <sys/wait.h>

#include "core/json.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::storage {
namespace {

constexpr std::string_view kApplePrefix = "com.apple.";
constexpr std::string_view kTimeMachinePrefix = "com.apple.TimeMachine.";
constexpr std::string_view kUpdatePrefix = "com.apple.os.update";
constexpr std::string_view kLocalSuffix = ".local";

// The empty test is needed because find_first_not_of also returns npos for an empty text, which
// would then count as digits.
bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2024-01-15-103045" as "2024-01-15 10:30:45"; any other form unchanged.
std::string display_date(std::string_view date)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Cuts at each dash and leaves `start` after the last one; the rest is added below.
    // "2024-01-15-103045" gives "2024", "01", "15" and "103045", while a text without a dash gives
    // one part and is returned unchanged.
    for (std::size_t dash; (dash = date.find('-', start)) != std::string_view::npos; start = dash + 1)
        parts.push_back(date.substr(start, dash - start));
    parts.push_back(date.substr(start));
    if (parts.size() != 4 || parts[3].size() != 6 || !all_digits(parts[3]))
        return std::string(date);
    const std::string_view t = parts[3];
    return std::string(parts[0]) + "-" + std::string(parts[1]) + "-" + std::string(parts[2]) + " " + std::string(t.substr(0, 2))
        + ":" + std::string(t.substr(2, 2)) + ":" + std::string(t.substr(4, 2));
}

// Picks the most telling text available: first why there is no result at all, then the tool's own
// words from its error output, and its status only when it said nothing.
std::string failure_text(std::uint32_t limit_secs, const std::expected<core::RunOutput, core::RunFailure>& run)
{
    if (!run) {
        if (run.error().kind == core::RunFailure::Kind::TimedOut)
            return "Failed to run tmutil: it did not finish within " + std::to_string(limit_secs) + " seconds";
        return "Failed to run tmutil: " + platform::os_error_text(run.error().error);
    }
    std::string said(core::trim_white_space(core::lossy_utf8(run->stderr_bytes)));
    if (!said.empty())
        return said;
    const int status = run->wait_status;
    // The wait status is a packed value, not the exit code, and WEXITSTATUS is meaningful only
    // after a normal exit. Another ending, such as by a signal, gets its text from
    // wait_status_text.
    if (WIFEXITED(status))
        return "tmutil exited with status " + std::to_string(WEXITSTATUS(status));
    return "tmutil exited with status " + core::wait_status_text(status);
}

std::expected<core::RunOutput, std::string> run_tmutil(std::vector<std::string> args, std::uint32_t limit_secs)
{
    // The error output is captured because failure_text quotes it.
    auto run = core::run_command(
        core::Command{.program = "tmutil", .args = std::move(args), .stderr_to = core::ErrorOutput::Capture}, limit_secs);
    // A wait status of 0 means a normal exit with code 0, so this one test covers both signals and
    // error codes.
    if (!run || run->wait_status != 0)
        return std::unexpected(failure_text(limit_secs, run));
    return std::move(*run);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const LocalSnapshot& snapshot)
{
    out = {{"name", snapshot.name}, {"date", snapshot.date}, {"display_date", snapshot.display_date},
        {"kind", snapshot.kind}, {"system_managed", snapshot.system_managed}};
}

std::optional<LocalSnapshot> parse_snapshot_name(std::string_view line)
{
    const std::string_view name = core::trim_white_space(line);
    // Drops blank lines, headings and other text that does not name an Apple snapshot.
    if (name.size() < 10 || !name.starts_with(kApplePrefix))
        return std::nullopt;
    LocalSnapshot snapshot{.name = std::string(name)};
    // The prefix has 22 characters, so a name consisting of the prefix alone still enters this
    // branch, with an empty date.
    if (name.size() > 21 && name.starts_with(kTimeMachinePrefix)) {
        std::string_view date = name.substr(kTimeMachinePrefix.size());
        // The suffix is cut only when something remains before it. In
        // "com.apple.TimeMachine.local" the prefix has already taken the dot, leaving "local";
        // removing six characters from those five would run out of range.
        if (date.size() > kLocalSuffix.size() && name.ends_with(kLocalSuffix))
            date.remove_suffix(kLocalSuffix.size());
        // The date is empty only for the bare prefix; the whole name then takes its place.
        snapshot.date = date.empty() ? std::string(name) : std::string(date);
        snapshot.kind = "timeMachine";
        snapshot.system_managed = false;
    } else {
        // The whole name serves as the date. It begins with letters, so
        // is_deletable_snapshot_token refuses it if it comes back for deletion.
        snapshot.date = std::string(name);
        snapshot.kind = name.starts_with(kUpdatePrefix) ? "systemUpdate" : "other";
        snapshot.system_managed = true;
    }
    snapshot.display_date = display_date(snapshot.date);
    return snapshot;
}

std::vector<LocalSnapshot> parse_snapshot_listing(std::string_view text)
{
    std::vector<LocalSnapshot> snapshots;
    // Lines that are not snapshots yield no value and are skipped, so a listing without any gives
    // an empty list, not an error.
    for (const std::string_view line : core::split_lines(text))
        if (auto snapshot = parse_snapshot_name(line))
            snapshots.push_back(std::move(*snapshot));
    return snapshots;
}

// The length test comes first and keeps the fixed positions after it in range: 4 + 1 + 2 + 1 + 2 +
// 1 + 6 = 17 characters.
bool is_deletable_snapshot_token(std::string_view token)
{
    // YYYY-MM-DD-HHMMSS: the only form a Time Machine snapshot date takes. Checking the
    // characters alone would let "-h" or "--" through to the tool as options.
    return token.size() == 17 && all_digits(token.substr(0, 4)) && token[4] == '-' && all_digits(token.substr(5, 2))
        && token[7] == '-' && all_digits(token.substr(8, 2)) && token[10] == '-' && all_digits(token.substr(11, 6));
}

std::expected<std::vector<LocalSnapshot>, std::string> tmutil_list_local_snapshots()
{
    auto run = run_tmutil({"listlocalsnapshots", "/"}, kSnapshotListLimitSecs);
    if (!run)
        return std::unexpected(run.error());
    return parse_snapshot_listing(core::lossy_utf8(run->stdout_bytes));
}

std::expected<void, std::string> tmutil_delete_local_snapshot(std::string_view date)
{
    // The trimmed text is both what is checked and what is passed to the tool, so the two cannot
    // differ.
    const std::string_view token = core::trim_white_space(date);
    if (token.empty())
        return std::unexpected("No snapshot date provided.");
    // Must come before run_tmutil, as a deletion cannot be taken back.
    if (!is_deletable_snapshot_token(token))
        return std::unexpected("Refusing to delete a system-managed or invalid snapshot token: " + std::string(token));
    auto run = run_tmutil({"deletelocalsnapshots", std::string(token)}, kSnapshotDeleteLimitSecs);
    if (!run)
        return std::unexpected(run.error());
    return {};
}

}  // namespace brisklane::storage
