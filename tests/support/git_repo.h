#pragma once  // tests/support/git_repo.h: real git repositories for the scans that must respect them
//
// The scans read the index that git itself writes, so their fixtures are made by git: a
// hand-written index would only show that the reader agrees with its author.

#include <filesystem>
#include <string>
#include <vector>

namespace brisklane::testing_support {

// Runs /usr/bin/git with `args` in `repo` (no user or system configuration, a fixed author) and
// returns its standard output. Throws std::runtime_error when git cannot start or fails, which
// fails the calling test.
std::string run_git(const std::filesystem::path& repo, const std::vector<std::string>& args);

// Makes `repo` a repository (created when missing) and commits what `git add -A` takes there,
// plus each of `forced` (paths below `repo`, added with -f as a user keeps a file the ignore
// rules name). Throws like run_git.
void commit_repository(const std::filesystem::path& repo, const std::vector<std::string>& forced = {});

// `git status --porcelain --ignored=no` in `repo`: empty when the work tree matches the last commit.
std::string git_status(const std::filesystem::path& repo);

}  // namespace brisklane::testing_support
