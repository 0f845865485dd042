#pragma once  // src/maintenance/maintenance_helper.h: the passwordless maintenance helper: install, remove, status, run

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/admin_prompt.h"
#include "maintenance/system_paths.h"

namespace brisklane::maintenance {

// The helper's verbs; nothing else is ever passed to it.
enum class HelperVerb { Flush, Purge, All };
[[nodiscard]] std::string_view helper_verb_text(HelperVerb verb);  // "flush", "purge", "all"

// Whether a call may fall back to the password prompt. Unattended runs pass Never: nobody is
// there to answer, and a prompt that appears out of nowhere teaches people to type their
// password into anything.
enum class PromptPolicy { Allowed, Never };

// The folder the rule's check file is made in: TMPDIR when it is an absolute path, else the
// system's per-user temporary folder where there is one, else "/tmp".
[[nodiscard]] std::filesystem::path user_temp_dir();

// Checks `rule` with `visudo -cf` on a check file made exclusively, with a random name and mode
// 0600, in user_temp_dir(); the file is removed on every path. Fails with "Could not write
// sudoers check file: ...", "Could not run visudo: ..." or "Generated sudoers rule failed
// validation: <visudo's standard error>". Blocks.
[[nodiscard]] std::expected<void, std::string> check_sudoers_rule(std::string_view rule);

// What install_maintenance_helper_files answers where the helper's two tasks have no tools.
inline constexpr std::string_view kNoHelperOnThisSystem =
    "This system cannot flush the DNS cache or purge inactive memory, so there is no maintenance helper to install.";

// Installs or replaces the helper script and its rule for the current user (`id -un`) with one
// administrator prompt, after the rule passed check_sudoers_rule. Fails before any prompt with
// kNoHelperOnThisSystem where the tools of the helper's tasks are missing (Linux), with
// "Could not resolve current user: ...", "Could not resolve current user (id -un failed)",
// "Current user name is empty", the refusal of a user name that is not plain, or the check's
// text; after it with run_admin_shell's texts (the folder refusal among them). Blocks.
[[nodiscard]] PrivilegedOutcome install_maintenance_helper_files(const HelperPaths& paths);

// Deletes both files with one prompt; Ran at once, without a prompt, when neither exists.
[[nodiscard]] PrivilegedOutcome remove_maintenance_helper(const HelperPaths& paths);

// True exactly when both files can be looked up (links followed) and neither is empty.
[[nodiscard]] bool read_maintenance_helper_status(const HelperPaths& paths);

// What would let someone other than root change what the helper runs as root: for the helper
// script, the sudoers rule and every folder from the root down to the helper's, a symbolic link,
// an entry of the wrong kind, an owner other than root, or write access for group or others. One
// sentence per fault ("/usr/local/sbin can be changed by its group or others"); empty when all
// is as the installation left it. Links are not followed. Blocks.
[[nodiscard]] std::vector<std::string> helper_safety_problems(const HelperPaths& paths);

// The status the web UI shows: false when the helper is not installed, true when it is and
// helper_safety_problems finds nothing, else "The maintenance helper is not safe: " with the
// problems, so a folder made writable after installation is reported rather than trusted. Blocks.
[[nodiscard]] std::expected<bool, std::string> maintenance_helper_status(const HelperPaths& paths);

// True when the helper is installed and its script is the one this build writes, so installing
// again would change nothing.
[[nodiscard]] bool maintenance_helper_is_current(const HelperPaths& paths);

// Runs the helper with `verb` through `sudo -n` (never a prompt). When the script is missing,
// sudo cannot start, or sudo says it would need a password (or that the rule does not allow
// it), the `fallback` line runs through the administrator prompt instead, or, with
// PromptPolicy::Never, nothing runs and the outcome is NotAsked. Any other sudo failure is
// "Command failed under sudo: <standard error trimmed>" (or "unknown error"), without a prompt.
// So at most one prompt is shown per call. Blocks.
[[nodiscard]] PrivilegedOutcome run_maintenance_helper(HelperVerb verb,
                                                       const std::expected<AdminLine, std::string>& fallback,
                                                       const HelperPaths& paths, PromptPolicy policy);

}  // namespace brisklane::maintenance
