/*
 * Installs, checks, runs and removes a script that may run as root without a password under a
 * sudoers rule. Installing builds the rule for the current user, has visudo check it and only then
 * asks for administrator rights, so a failure before the prompt leaves the installed files
 * untouched. Running tries sudo without a prompt first and turns to the caller's fallback command
 * when the script is missing or sudo would need a password. The status checks build on one
 * another: presence first, then ownership and modes, or the script's bytes. The installed files
 * are the only lasting state.
 */
#include "maintenance/maintenance_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/file_names.h"
#include "core/file_read.h"
#include "core/runner.h"
#include "core/text.h"
#include "maintenance/helper_texts.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::maintenance {
namespace {

constexpr std::uint32_t kIdLimitSecs = 10;
// The helper script is a few hundred bytes; anything much larger is not ours.
constexpr std::uint64_t kHelperScriptMaxBytes = 64 * 1024;
constexpr std::uint32_t kVisudoLimitSecs = 30;
// The helper runs the DNS flush and the purge, which can take a while on a busy machine.
constexpr std::uint32_t kSudoLimitSecs = 5 * 60;

// sudo's words for "this would need a password" or "the rule does not cover this".
constexpr std::string_view kPromptNeeded[] = {"a password is required", "a terminal is required", "no tty present",
    "sudo: a password", "not allowed to execute", "not in the sudoers file"};

// Follows links, and any failure of stat reads as absent. Ownership and links are judged
// separately by entry_problem.
bool exists_with_content(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// The check file: made exclusively (no link or earlier file at the name can be followed or
// reused), mode 0600, and unlinked when this object goes, whatever happened in between.
class CheckFile {
public:
    static std::expected<CheckFile, std::string> write(std::string_view contents)
    {
        // mkostemp replaces the six X characters inside this string, so it must be writable and
        // holds the real name only after the call.
        std::string pattern = (user_temp_dir() / "brisklane_sudoers_check_XXXXXX").string();
        platform::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd)
            return std::unexpected("Could not write sudoers check file: " + platform::os_error_text(errno));
        // Takes charge of the name before anything is written, so the file is deleted even when
        // the write fails.
        CheckFile file(pattern);
        if (auto written = platform::write_all(fd.get(), contents); !written)
            return std::unexpected("Could not write sudoers check file: " + platform::os_error_text(written.error()));
        return file;
    }

    // The source's path is emptied explicitly, because a moved-from string need not be empty and
    // its destructor would then delete the file that the new object still needs. Copying is ruled
    // out as well, so one object at a time owns the file.
    CheckFile(CheckFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    CheckFile& operator=(CheckFile&&) = delete;
    ~CheckFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());  // a failed delete changes nothing for the caller
    }
    const std::string& path() const noexcept { return path_; }

private:
    explicit CheckFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

std::expected<std::string, std::string> current_user_name()
{
    core::Command command;
    command.program = "id";
    command.args = {"-un"};
    auto run = core::run_command(command, kIdLimitSecs);
    // Only a run that never started carries an operating system error worth showing; a timeout or
    // a failing exit gets the general text below.
    if (!run && run.error().kind == core::RunFailure::Kind::NotStarted)
        return std::unexpected("Could not resolve current user: " + platform::os_error_text(run.error().error));
    if (!run || run->wait_status != 0)
        return std::unexpected(std::string("Could not resolve current user (id -un failed)"));
    // The output of id ends with a line feed, which must be trimmed before the name can pass the
    // check in sudoers_rule_text. `name` only points into `text`, hence the copy on return.
    const std::string text = core::lossy_utf8(run->stdout_bytes);
    const std::string_view name = core::trim_white_space(text);
    if (name.empty())
        return std::unexpected(std::string("Current user name is empty"));
    return std::string(name);
}

enum class EntryKind { File, Folder };

// Why `path` (not followed when it is a link) could be changed by someone other than root, if it could.
std::optional<std::string> entry_problem(const std::filesystem::path& path, EntryKind kind)
{
    struct stat info {};
    const std::string name = path.string();
    // The link test comes before the kind, owner and mode tests, since lstat describes the link
    // and not what it points to.
    if (::lstat(path.c_str(), &info) != 0)
        return name + " cannot be checked: " + platform::os_error_text(errno);
    if (S_ISLNK(info.st_mode))
        return name + " is a symbolic link";
    if (kind == EntryKind::Folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return name + (kind == EntryKind::Folder ? " is not a folder" : " is not a regular file");
    if (info.st_uid != 0)
        return name + " is not owned by root";
    // Mode 0755 has neither bit and passes; 0775 has the group's write bit (0020) and is reported.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return name + " can be changed by its group or others";
    return std::nullopt;
}

bool needs_prompt(std::string_view error_text)
{
    for (std::string_view words : kPromptNeeded)
        if (error_text.find(words) != std::string_view::npos)
            return true;
    return false;
}

PrivilegedOutcome fall_back(const std::expected<AdminLine, std::string>& fallback, PromptPolicy policy)
{
    // Without permission to prompt the answer is NotAsked, a value and not an error, so callers
    // can tell a skipped command from a failed one.
    if (policy == PromptPolicy::Never)
        return Privileged::NotAsked;
    return run_admin_shell(fallback);
}

}  // namespace

std::string_view helper_verb_text(HelperVerb verb)
{
    // The indexes depend on the order of kHelperVerbs: "flush", "purge", "all". Reordering that
    // array would make the script do something other than asked.
    switch (verb) {
    case HelperVerb::Flush:
        return kHelperVerbs[0];
    case HelperVerb::Purge:
        return kHelperVerbs[1];
    case HelperVerb::All:
        break;
    }
    return kHelperVerbs[2];
}

std::filesystem::path user_temp_dir()
{
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, as the folder would then change with the working folder.
    if (tmpdir != nullptr && tmpdir[0] == '/')
        return tmpdir;
#ifdef __APPLE__
    char buffer[1024];
    const std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
    // confstr counts the ending zero byte: 0 means no value, 1 an empty one, and a length above
    // 1024 means that the buffer holds only a cut-off path.
    if (length > 1 && length <= sizeof buffer)
        return buffer;
#endif
    return "/tmp";
}

std::expected<void, std::string> check_sudoers_rule(std::string_view rule)
{
    // `file` has to stay alive until visudo has finished, as its destructor deletes the file being
    // checked.
    auto file = CheckFile::write(rule);
    if (!file)
        return std::unexpected(file.error());
    core::Command command;
    command.program = "visudo";
    // With -c visudo only checks, and -f names the file to check in place of the system's own.
    command.args = {"-cf", file->path()};
    command.stderr_to = core::ErrorOutput::Capture;
    auto run = core::run_command(command, kVisudoLimitSecs);
    if (!run && run.error().kind == core::RunFailure::Kind::NotStarted)
        return std::unexpected("Could not run visudo: " + platform::os_error_text(run.error().error));
    if (!run)
        return std::unexpected(std::string("Generated sudoers rule failed validation: visudo did not finish"));
    if (run->wait_status != 0) {
        const std::string text = core::lossy_utf8(run->stderr_bytes);
        return std::unexpected("Generated sudoers rule failed validation: " + std::string(core::trim_white_space(text)));
    }
    return {};
}

PrivilegedOutcome install_maintenance_helper_files(const HelperPaths& paths)
{
    // The prompt would fail for want of its tool, naming a tool this system never had.
    if (!AdminLine::flush_and_purge())
        return std::unexpected(std::string(kNoHelperOnThisSystem));
    auto user = current_user_name();
    if (!user)
        return std::unexpected(user.error());
    auto rule = sudoers_rule_text(*user, paths);
    if (!rule)
        return std::unexpected(rule.error());
    // Checked before the prompt, because a rule that sudo cannot parse must not reach its
    // configuration.
    if (auto checked = check_sudoers_rule(*rule); !checked)
        return std::unexpected(checked.error());
    // The script must be the text from write_maintenance_script, since the rule pins the digest of
    // exactly those bytes.
    return run_admin_shell(AdminLine::install_helper(paths, write_maintenance_script(), *rule));
}

PrivilegedOutcome remove_maintenance_helper(const HelperPaths& paths)
{
    // With both files gone there is nothing to ask for, so success is reported without a prompt.
    // If just one is left, the removal still runs.
    if (!core::path_exists(paths.sudoers_rule) && !core::path_exists(paths.helper_script))
        return Privileged::Ran;
    return run_admin_shell(AdminLine::remove_helper(paths));
}

bool read_maintenance_helper_status(const HelperPaths& paths)
{
    return exists_with_content(paths.sudoers_rule) && exists_with_content(paths.helper_script);
}

std::vector<std::string> helper_safety_problems(const HelperPaths& paths)
{
    // The folders count as much as the files: whoever can write to a folder can replace the script
    // in it, whatever the script's own mode.
    std::vector<std::filesystem::path> folders = paths.folders_above_usr_local();
    folders.push_back(paths.usr_local);
    folders.push_back(paths.helper_dir);
    std::vector<std::string> problems;
    const auto note = [&](const std::filesystem::path& path, EntryKind kind) {
        // Problems are gathered and not cut off at the first, so the message can name everything
        // to put right at once.
        if (auto problem = entry_problem(path, kind))
            problems.push_back(std::move(*problem));
    };
    for (const auto& folder : folders)
        note(folder, EntryKind::Folder);
    note(paths.helper_script, EntryKind::File);
    note(paths.sudoers_rule, EntryKind::File);
    return problems;
}

std::expected<bool, std::string> maintenance_helper_status(const HelperPaths& paths)
{
    // There are three outcomes: false when either file is missing or empty, true when both are
    // present without problems, and an error when they are present but could be changed by others.
    if (!read_maintenance_helper_status(paths))
        return false;
    const auto problems = helper_safety_problems(paths);
    if (problems.empty())
        return true;
    std::string text = "The maintenance helper is not safe: ";
    for (std::size_t i = 0; i < problems.size(); ++i)
        text += (i == 0 ? "" : "; ") + problems[i];
    return std::unexpected(text + ". Make them root's and writable by root alone, then turn Skip password prompts off and on.");
}

bool maintenance_helper_is_current(const HelperPaths& paths)
{
    if (!read_maintenance_helper_status(paths))
        return false;
    // Root's file, not ours: read with a bound, as any file the program does not own.
    auto script = core::read_outside_file(paths.helper_script, kHelperScriptMaxBytes);
    // Compared byte for byte, so a script written by a build with a different text is not current.
    // A failed read also gives false.
    return script && *script == write_maintenance_script();
}

PrivilegedOutcome run_maintenance_helper(HelperVerb verb, const std::expected<AdminLine, std::string>& fallback,
                                         const HelperPaths& paths, PromptPolicy policy)
{
    if (!core::path_exists(paths.helper_script))
        return fall_back(fallback, policy);
    core::Command command;
    command.program = "sudo";
    // With -n sudo fails instead of asking for a password. The script path and single verb must
    // match a line of the sudoers rule exactly.
    command.args = {"-n", paths.helper_script.string(), std::string(helper_verb_text(verb))};
    command.stderr_to = core::ErrorOutput::Capture;
    auto run = core::run_command(command, kSudoLimitSecs);
    if (!run && run.error().kind == core::RunFailure::Kind::NotStarted)
        return fall_back(fallback, policy);
    // No fallback after a timeout: the helper may already have done part of its work, and the
    // fallback could repeat it.
    if (!run)
        return std::unexpected(std::string("Command failed under sudo: the maintenance helper did not finish"));
    if (run->wait_status == 0)
        return Privileged::Ran;
    const std::string error_text = core::lossy_utf8(run->stderr_bytes);
    // These words mean that sudo refused before the helper ran, so the fallback repeats nothing.
    // Any other failure is returned as an error.
    if (needs_prompt(error_text))
        return fall_back(fallback, policy);
    return std::unexpected("Command failed under sudo: " + trimmed_error_text(run->stderr_bytes));
}

}  // namespace brisklane::maintenance
