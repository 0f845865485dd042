#pragma once  // src/storage/file_collector.h: every regular file under a set of folders, as one flat list

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/online_only.h"

namespace brisklane::storage {

// Whether a collected file lies in a git repository and is ignored there; values in this order.
enum class GitState : std::uint8_t { NoRepository, Ignored, NotIgnored };

// One regular file found by a collection.
struct CollectedFile {
    std::string path;   // the root as given joined with the entry names below it
    std::uint64_t size = 0;  // apparent bytes
    std::optional<std::uint64_t> modified;  // whole seconds since 1970; none before 1970
    GitState git_state = GitState::NoRepository;
    std::uint64_t device = 0;  // with `inode`, tells a second path to the same file from a copy
    std::uint64_t inode = 0;
};

struct CollectOptions {
    std::vector<std::filesystem::path> roots;
    std::shared_ptr<const std::atomic<bool>> cancel;  // null: cannot be cancelled
    std::vector<std::string> skip_names;  // entry names left out anywhere, ASCII case ignored
    std::string system_root = "/";  // where the excluded system locations lie (tests move it)
    // Each record carries Ignored or NotIgnored inside a git repository: the repository around a
    // root with its ".gitignore" files from its root down to the walk's root, and below every
    // folder holding ".git" that repository's own top-level ".gitignore" instead. Off: every
    // record carries NoRepository.
    bool git_aware = false;
    DatalessTest is_dataless = platform_dataless_test();  // which files without local blocks are online-only
};

// Walks every root in parallel inside the scan pool and returns their regular files, the records
// of each root together and the roots in the given order (each folder's entries in listing
// order). A root equal to another root (after resolving links) is walked once; a root inside
// another is walked on its own only when the outer walk did not enter it (a skipped name, a
// protected folder, another device), so no file is reported twice and none is lost. Each walk stays on its root's device; online-only
// files (`is_dataless`; a sparse local file is collected), the user's protected folders, the excluded system locations and
// `skip_names` are left out; a root that cannot be read contributes nothing. Once the cancel flag
// rises, no further entry is visited and what was found so far is returned.
// Fails with "Task join error: {}" when the collection itself fails, never with a partial or
// empty list standing for an error. Blocks until the collection has ended.
[[nodiscard]] std::expected<std::vector<CollectedFile>, std::string> collect_files(const CollectOptions& options);

// The outer roots, which a collection walks first: `roots` without those that equal or lie
// inside an earlier kept root or a later one, compared by their resolved paths; the order of
// the rest is kept.
[[nodiscard]] std::vector<std::filesystem::path> distinct_roots(const std::vector<std::filesystem::path>& roots);

}  // namespace brisklane::storage
