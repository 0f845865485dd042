#pragma once  // src/platform/git_index.h: what a repository's index tracks below a folder
//
// A folder whose name says "build output" may still hold files the user committed (a NOTES.md
// in target/, a script kept with "!bin/run.sh"), and a folder the ignore rules name may hold
// another repository. Only the index knows what is tracked, so the cleaning scans ask it before
// they offer a folder inside a work tree. The index is read with libgit2, in process: a scan
// asks about hundreds of folders, and a child process per repository would cost more than the
// scan itself (docs/junk.md has the figures).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace brisklane::platform {

// What the index says about everything at or below one folder.
enum class TrackedState {
    Untracked,  // no work tree holds the folder, or its index has no entry at or below it
    Tracked,    // the index has entries at or below it, or the folder is a work tree's own root
    Unknown,    // a work tree holds it but its index could not be read: treat as tracked
};

// The nearest folder, starting with `folder` itself and going up, that holds an entry ".git"
// of any kind (links followed), as git and the ignore rules find the repository; nothing when
// none does. `folder` is resolved first (links, "." and ".."), so the answer is the real path.
[[nodiscard]] std::optional<std::filesystem::path> enclosing_work_tree(const std::filesystem::path& folder);

// Reads each repository's index once and answers for any number of folders in it. One per scan:
// an index read at the scan's start is not read again, so a later `git add` is seen by the next
// scan. Not for use from several threads at once.
class TrackedFiles {
public:
    TrackedFiles();
    ~TrackedFiles();
    TrackedFiles(const TrackedFiles&) = delete;
    TrackedFiles& operator=(const TrackedFiles&) = delete;

    // The state of `folder` in the work tree around it (enclosing_work_tree). A ".git" entry that
    // is no repository at all (git would pass over it too) counts as no work tree. Blocking.
    [[nodiscard]] TrackedState below(const std::filesystem::path& folder);

    // The state of `folder` in the work tree rooted at `work_tree` (a folder that holds ".git");
    // `folder` lies in or below it. Blocking.
    [[nodiscard]] TrackedState below(const std::filesystem::path& work_tree, const std::filesystem::path& folder);

    struct Index;  // one work tree's index as read; defined where it is read

private:
    const Index& index_of(const std::filesystem::path& work_tree);

    std::map<std::filesystem::path, std::unique_ptr<Index>> indexes_;  // by the work tree's resolved path
};

}  // namespace brisklane::platform
