/*
 * Drives the installed git program to build and inspect fixture repositories. Every command goes
 * through run_git, which pins configuration and identity and turns failure into an exception, so
 * the helpers above it check nothing themselves.
 */
#include "support/git_repo.h"

#include <stdexcept>

#include "core/runner.h"

namespace brisklane::testing_support {

namespace fs = std::filesystem;

std::string run_git(const fs::path& repo, const std::vector<std::string>& args)
{
    // With no configuration to read, a commit has no name or address to use, so the environment
    // supplies both.
    core::Command command{.program = "/usr/bin/git",
                          .args = args,
                          .env = {{"GIT_CONFIG_NOSYSTEM", "1"},
                                  {"GIT_CONFIG_GLOBAL", "/dev/null"},
                                  {"GIT_AUTHOR_NAME", "Test"},
                                  {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
                                  {"GIT_COMMITTER_NAME", "Test"},
                                  {"GIT_COMMITTER_EMAIL", "test@example.invalid"}},
                          .working_dir = repo,
                          .stderr_to = core::ErrorOutput::Capture};
    const auto result = core::run_with_timeout(command, 60);
    std::string joined;
    for (const std::string& arg : args)
        joined += " " + arg;
    // No result means that git gave no exit status to judge; a status other than zero is reported
    // with git's own error text.
    if (!result)
        throw std::runtime_error("git" + joined + " could not run in " + repo.string());
    if (result->wait_status != 0)
        throw std::runtime_error("git" + joined + " failed in " + repo.string() + ": " + result->stderr_bytes);
    return result->stdout_bytes;
}

void commit_repository(const fs::path& repo, const std::vector<std::string>& forced)
{
    fs::create_directories(repo);
    run_git(repo, {"init", "-q", "-b", "main"});
    run_git(repo, {"add", "-A"});
    // Runs after the general add, which skips ignored files. The "--" keeps a path that starts
    // with a dash from being read as an option.
    for (const std::string& path : forced)
        run_git(repo, {"add", "-f", "--", path});
    // --allow-empty makes the commit succeed even when the folder holds no files.
    run_git(repo, {"commit", "-q", "--allow-empty", "-m", "fixture"});
}

std::string git_status(const fs::path& repo)
{
    return run_git(repo, {"status", "--porcelain", "--ignored=no"});
}

}  // namespace brisklane::testing_support
