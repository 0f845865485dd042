/*
 * Puts the command jvq on the search path as a symbolic link to the application's own jvq-cli, and
 * takes it away again. Linking finds the program, judges what lies at the system-wide place, and
 * then tries a plain link, a link made through the administrator prompt and a link in the home
 * folder, in that order. Linking and unlinking both rely on inspect_slot to tell an own link from
 * a foreign entry. No state is kept between calls: the home folder, search path and executable
 * come in with a CliLinkEnvironment.
 */
#include "maintenance/cli_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/file_names.h"
#include "core/app_paths.h"
#include "core/runner.h"
#include "core/text.h"
#include "maintenance/admin_prompt.h"
#include "platform/os_error.h"
#include "platform/tool_table.h"

namespace brisklane::maintenance {
namespace {

constexpr std::string_view kTranslocatedPrefix = "/private/var/folders";
constexpr std::string_view kUsage = "Usage: jvq --help";
constexpr std::string_view kUserLinkShown = "~/.local/bin/jvq";

// What lies where a link would go.
enum class Slot { Empty, Ours, Foreign };

// Where the jvq-cli of this application is looked for: beside the running executable, and in a
// development build also below the working folder. Only a development build looks there: a
// release started from a folder someone prepared would otherwise link that folder's program onto
// the search path.
std::vector<std::filesystem::path> cli_tool_candidates(const CliLinkEnvironment& environment)
{
    // The order matters: find_cli_tool takes the first candidate that exists, so the program
    // beside the executable wins over a development build.
    std::vector<std::filesystem::path> candidates;
    if (environment.executable)
        candidates.push_back(environment.executable->parent_path() / kCliToolName);
#ifndef NDEBUG
    // These are relative paths, so what they name depends on the working folder at the time of the
    // call; resolved() makes them absolute before inspect_slot compares them.
    for (const char* location : {"target/release/jvq-cli", "target/debug/jvq-cli", "./target/release/jvq-cli",
             "./target/debug/jvq-cli"})
        candidates.emplace_back(location);
#endif
    return candidates;
}

// `path` absolute, with every link resolved as far as the path exists.
std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code error;
    // Made absolute first, since weakly_canonical can hand back a relative path when not even its
    // first element exists, and two spellings of one place would then not compare equal.
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

// Ours is a symbolic link to this application's own jvq-cli (or to where it would be, so a link
// left dangling by a removed tool is still ours). A link to some other jvq-cli belongs to
// another installation or another program, and anything but a link, a regular file above all,
// may be another program named jvq: neither is ever replaced or deleted.
Slot inspect_slot(const std::filesystem::path& link, const CliLinkEnvironment& environment)
{
    struct stat info {};
    // lstat looks at the entry itself, so a dangling link is still seen as a link. Only ENOENT
    // counts as a free place; an entry that cannot be examined for another reason is treated as
    // foreign and left alone.
    if (::lstat(link.c_str(), &info) != 0)
        return errno == ENOENT ? Slot::Empty : Slot::Foreign;
    if (!S_ISLNK(info.st_mode))
        return Slot::Foreign;
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    if (error || target.filename() != kCliToolName)
        return Slot::Foreign;
    // A relative target counts from the link's folder, not the working folder. For a link
    // /usr/local/bin/jvq holding "../lib/jvq-cli", the path compared is /usr/local/lib/jvq-cli if
    // no further links are involved.
    const auto points_at = resolved(target.is_absolute() ? target : link.parent_path() / target);
    for (const auto& candidate : cli_tool_candidates(environment))
        if (resolved(candidate) == points_at)
            return Slot::Ours;
    return Slot::Foreign;
}

std::string foreign_text(std::string_view shown)
{
    return std::string(shown)
        + " is not a link to this Brisklane's jvq-cli, so it was left in place. Move it away, then try again.";
}

std::expected<std::filesystem::path, std::string> find_cli_tool(const CliLinkEnvironment& environment)
{
    const auto candidates = cli_tool_candidates(environment);
    for (const auto& candidate : candidates) {
        if (!core::path_exists(candidate))
            continue;
        std::error_code error;
        // The canonical path is what gets written into the link, and link_cli_tool later compares
        // a link's stored target with it. A candidate that exists but cannot be resolved ends the
        // search with an error; later candidates are not tried.
        auto tool = std::filesystem::canonical(candidate, error);
        if (error)
            return std::unexpected("Failed to resolve jvq-cli path: " + platform::os_error_text(error.value()));
        return tool;
    }
    return std::unexpected(std::string("jvq-cli binary not found. Build the command-line tool first "
                                       "(cmake --build --preset dev --target jvq-cli), then try again."));
}

bool link_directly(const std::filesystem::path& link, const std::filesystem::path& tool, const CliLinkEnvironment& environment)
{
    std::error_code error;
    std::filesystem::create_directories(link.parent_path(), error);
    if (error)
        return false;
    // Only an own link is unlinked. A foreign entry stays, and create_symlink then fails because
    // it does not replace an existing name. The result is a bare bool, as link_cli_tool answers
    // any failure here by trying the prompt.
    if (inspect_slot(link, environment) == Slot::Ours && ::unlink(link.c_str()) != 0)
        return false;
    std::filesystem::create_symlink(tool, link, error);
    return !error;
}

// The paths reach the shell only through AppleScript's "quoted form of", as arguments, so no
// path can change the command.
bool link_with_prompt(const std::filesystem::path& link, const std::filesystem::path& tool)
{
    // Tested before osascript starts, so a missing tool or a program path that is not valid text
    // leads to the home folder link without showing a prompt.
    const auto mkdir = platform::tool_path("mkdir");
    const auto rm = platform::tool_path("rm");
    const auto ln = platform::tool_path("ln");
    if (!mkdir || !rm || !ln || !core::is_valid_utf8(tool.string()))
        return false;
    core::Command command;
    command.program = "osascript";
    // Item 1 is the link, item 2 the program and item 3 the link's folder. For /usr/local/bin/jvq
    // the shell runs mkdir -p on '/usr/local/bin', rm -f on '/usr/local/bin/jvq' and ln -s from
    // the program to that name, each only if the step before succeeded. rm -f accepts a missing
    // entry but also removes a foreign file, so the caller must have ruled out Slot::Foreign
    // beforehand.
    command.args = {"-e", "on run argv", "-e", "set t to quoted form of (item 1 of argv)", "-e",
        "set c to quoted form of (item 2 of argv)", "-e", "set d to quoted form of (item 3 of argv)", "-e",
        "do shell script \"" + escape_applescript(*mkdir) + " -p \" & d & \" && " + escape_applescript(*rm)
            + " -f \" & t & \" && " + escape_applescript(*ln) + " -s \" & c & \" \" & t with administrator privileges",
        "-e", "end run", link.string(), tool.string(), link.parent_path().string()};
    auto run = core::run_command(command, kAdminPromptLimitSecs);
    // A cancelled prompt, a run that could not start and a failed shell step all give false, and
    // the caller then goes on to the home folder.
    return run && run->wait_status == 0;
}

std::expected<std::string, std::string> link_for_user(const CliLinkEnvironment& environment,
                                                      const std::filesystem::path& tool)
{
    if (!environment.home)
        return std::unexpected(std::string("HOME environment variable not set"));
    const std::filesystem::path dir = std::filesystem::path(*environment.home) / ".local/bin";
    const auto link = dir / kCliCommandName;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::unexpected("Failed to create ~/.local/bin: " + platform::os_error_text(error.value()));
    switch (inspect_slot(link, environment)) {
    case Slot::Foreign:
        return std::unexpected(foreign_text(kUserLinkShown));
    case Slot::Ours:
        // The old link has to go first, because create_symlink fails on a name that exists.
        if (::unlink(link.c_str()) != 0)
            return std::unexpected("Failed to remove existing link: " + platform::os_error_text(errno));
        break;
    case Slot::Empty:
        break;
    }
    std::filesystem::create_symlink(tool, link, error);
    if (error)
        return std::unexpected("Failed to create symlink: " + platform::os_error_text(error.value()));
    std::string text = "⚠ CLI installed at ~/.local/bin/jvq\n";
    if (local_bin_on_path(environment))
        return text + std::string(kUsage);
    return text + "\n⚠ ~/.local/bin is NOT in your $PATH\n" + "Add this to ~/.zshrc (or ~/.bash_profile for bash):\n"
        + "export PATH=\"$HOME/.local/bin:$PATH\"\n\n" + "Then reload your shell: source ~/.zshrc";
}

std::string joined(const std::vector<std::string>& entries)
{
    std::string text;
    // The separator goes before each entry but the first: "a" and "b" give "a", a line feed, two
    // blanks and "b". The caller's heading supplies the indent of the first entry.
    for (const auto& entry : entries)
        text += (text.empty() ? "" : "\n  ") + entry;
    return text;
}

std::optional<std::string> valid_text_env(const char* name)
{
    const char* value = std::getenv(name);
    // A value that is not valid UTF-8 is treated like an unset variable. The text is copied
    // because a later change to the environment may invalidate getenv's pointer.
    if (value == nullptr || !core::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

}  // namespace

CliLinkEnvironment current_cli_link_environment(const std::filesystem::path& root)
{
    // The values follow the field order of CliLinkEnvironment. "usr/local/bin" has no leading
    // slash on purpose: appending an absolute path would discard `root`.
    return {root / "usr/local/bin" / kCliCommandName, valid_text_env("HOME"), valid_text_env("PATH"),
        core::current_executable_path()};
}

bool is_app_translocated(const CliLinkEnvironment& environment)
{
    // When the executable is unknown the answer is false, so linking goes on.
    return environment.executable && environment.executable->string().starts_with(kTranslocatedPrefix);
}

bool local_bin_on_path(const CliLinkEnvironment& environment)
{
    if (!environment.home || !environment.search_path)
        return false;
    const std::string wanted = *environment.home + "/.local/bin";
    std::string_view rest = *environment.search_path;
    while (true) {
        const auto colon = rest.find(':');
        // For the last entry `colon` is npos and substr yields all that is left. With HOME "/h"
        // and PATH "/usr/bin:/h/.local/bin", the first round compares "/usr/bin", drops 9
        // characters and the second round matches. An entry "/h/.local/bin/" would not match.
        if (rest.substr(0, colon) == wanted)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

bool cli_on_path(const CliLinkEnvironment& environment)
{
    if (!environment.search_path)
        return false;
    std::string_view rest = *environment.search_path;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) {
            const auto candidate = std::filesystem::path(entry) / kCliCommandName;
            struct stat info {};
            // stat follows links, so a link named jvq counts by its target and a dangling one does
            // not. The regular file test is needed because X_OK on a folder only means that it may
            // be entered.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos)
            return false;
        // After a trailing colon `rest` becomes empty; the next round finds no colon and ends the
        // loop.
        rest.remove_prefix(colon + 1);
    }
}

std::expected<std::string, std::string> link_cli_tool(const CliLinkEnvironment& environment)
{
    // Tested before the search for the program, since a jvq-cli beside a translocated executable
    // would otherwise be found and linked.
    if (is_app_translocated(environment))
        return std::unexpected(std::string("⚠ The app is running from a translocated path (likely ~/Downloads).\n"
                                           "Symlinks to translocated paths break on app restart.\n"
                                           "Please move Brisklane.app to /Applications and try again."));
    auto tool = find_cli_tool(environment);
    if (!tool)
        return std::unexpected(tool.error());
    const auto& link = environment.system_link;
    const std::string shown = link.string();
    const Slot slot = inspect_slot(link, environment);
    // A foreign entry at the system-wide place ends the call here; the home folder is not tried
    // instead.
    if (slot == Slot::Foreign)
        return std::unexpected(foreign_text(shown));
    std::error_code error;
    // Compares the target as stored in the link. An own link that spells the path differently, or
    // names another candidate, is not taken as done and is made anew below.
    if (slot == Slot::Ours && std::filesystem::read_symlink(link, error) == *tool && !error)
        return "CLI already installed at " + shown;
    if (link_directly(link, *tool, environment))
        return "✓ CLI installed at " + shown + "\n" + std::string(kUsage);
    if (link_with_prompt(link, *tool))
        return "✓ CLI installed at " + shown + " (with elevated permissions)\n" + std::string(kUsage);
    return link_for_user(environment, *tool);
}

std::string unlink_cli_tool(const CliLinkEnvironment& environment)
{
    // Both places are visited whatever happens at the first, since link_cli_tool may have used
    // either one.
    std::vector<std::filesystem::path> candidates{environment.system_link};
    if (environment.home)
        candidates.push_back(std::filesystem::path(*environment.home) / ".local/bin" / kCliCommandName);
    std::vector<std::string> removed;
    std::vector<std::string> failed;
    for (const auto& link : candidates) {
        switch (inspect_slot(link, environment)) {
        case Slot::Empty:
            break;
        case Slot::Foreign:
            // A foreign entry is reported among the failures, so "CLI symlink not found" appears
            // only when both places looked at are empty.
            failed.push_back(link.string() + ": not a link to this Brisklane's jvq-cli, left in place");
            break;
        case Slot::Ours:
            if (::unlink(link.c_str()) == 0)
                removed.push_back(link.string());
            else
                failed.push_back(link.string() + ": " + platform::os_error_text(errno));
            break;
        }
    }
    if (removed.empty() && failed.empty())
        return "CLI symlink not found";
    std::string text;
    if (!removed.empty())
        text = "✓ Uninstalled from:\n  " + joined(removed);
    // Both parts can appear in one answer: a removed system-wide link and a foreign entry in the
    // home folder give the first heading with its path, a line feed, then the second heading with
    // its path and reason.
    if (!failed.empty())
        text += (text.empty() ? "" : "\n") + std::string("✗ Failed to uninstall from:\n  ") + joined(failed);
    return text;
}

}  // namespace brisklane::maintenance
