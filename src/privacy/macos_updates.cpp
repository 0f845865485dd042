/*
 * Runs the system's update tool and turns its text report into records for the command's JSON
 * reply. list_macos_updates passes the decoded output to parse_macos_updates, which picks out the
 * title lines and hands the rest of each to update_from_rest. That takes the title from the front
 * and looks up the other fields by key through update_line_field. A line without a title is
 * dropped, while a missing field only falls back to a default.
 */
#include "privacy/macos_updates.h"

#include "core/runner.h"
#include "core/text.h"

namespace brisklane::privacy {
namespace {

// Asking the update servers can take a while.
constexpr std::uint32_t kSoftwareUpdateTimeoutSecs = 120;
constexpr std::string_view kTitleKey = "Title:";
constexpr std::string_view kPieceSeparator = ", ";

// The pieces are views into `rest` and must not outlive it. There is at least one, since an empty
// text gives one empty piece.
std::vector<std::string_view> pieces(std::string_view rest)
{
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = rest.find(kPieceSeparator);
        out.push_back(rest.substr(0, at));
        if (at == std::string_view::npos)
            return out;
        rest.remove_prefix(at + kPieceSeparator.size());
    }
}

std::optional<MacosUpdate> update_from_rest(std::string_view rest)
{
    const std::string_view title = core::trim_white_space(rest.substr(0, rest.find(kPieceSeparator)));
    if (title.empty())
        return std::nullopt;
    // A missing field and an unexpected value both end up as false.
    const auto recommended = update_line_field(rest, "Recommended:");
    const auto action = update_line_field(rest, "Action:");
    return MacosUpdate{
        .title = std::string(title),
        .version = update_line_field(rest, "Version:").value_or(""),
        .recommended = recommended && core::equals_ascii_ci(*recommended, "yes"),
        .restart = action && core::equals_ascii_ci(*action, "restart"),
    };
}

}  // namespace

void to_json(core::Json& out, const MacosUpdate& update)
{
    out = {{"title", update.title}, {"version", update.version}, {"recommended", update.recommended}, {"restart", update.restart}};
}

void to_json(core::Json& out, const MacosUpdates& updates)
{
    out = {{"updates", updates.updates}, {"checked", updates.checked}};
}

std::optional<std::string> update_line_field(std::string_view rest, std::string_view key)
{
    for (std::string_view piece : pieces(rest)) {
        piece = core::trim_white_space(piece);
        if (!piece.starts_with(key))
            continue;
        std::string_view value = core::trim_white_space(piece.substr(key.size()));
        // A comma that ends the line has no space after it, so it does not separate and stays on
        // the last piece. Without this loop "Action: restart," would give "restart,", which does
        // not equal "restart".
        while (value.ends_with(','))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

MacosUpdates parse_macos_updates(std::string_view output)
{
    MacosUpdates result;
    for (std::string_view raw : core::split_lines(output)) {
        const std::string_view line = core::trim_white_space(raw);
        if (!line.starts_with(kTitleKey))
            continue;
        if (auto update = update_from_rest(line.substr(kTitleKey.size())))
            result.updates.push_back(std::move(*update));
    }
    // An empty list with `checked` true means nothing is waiting; with `checked` false it means
    // the report was not recognised.
    result.checked = !result.updates.empty() || output.find("No new software available") != std::string_view::npos;
    return result;
}

MacosUpdates list_macos_updates()
{
    const core::Command command{.program = "softwareupdate", .args = {"-l"}, .stderr_to = core::ErrorOutput::IntoStdout};
    const auto run = core::run_with_timeout(command, kSoftwareUpdateTimeoutSecs);
    if (!run)
        return {};
    // The tool's exit status is not consulted; the text alone decides the answer.
    return parse_macos_updates(core::lossy_utf8(run->stdout_bytes));
}

}  // namespace brisklane::privacy
