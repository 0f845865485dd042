#pragma once  // src/storage/ignored_folders.h: large git-ignored folders in the user's repositories

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::storage {

// Folder names the repository search, the ignored-folder search, the large-and-old-files scan and
// the storage insights never enter: tool caches and bulky build output that other scans list.
inline constexpr std::array<std::string_view, 38> kScanSkipDirNames{
    ".git", ".svn", ".hg", "node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", "bower_components", "target",
    "build", "dist", ".gradle", "DerivedData", ".cargo", ".rustup", ".npm", ".yarn", ".pnpm-store", ".gem", ".m2",
    ".cocoapods", "__pycache__", ".venv", "venv", ".tox", ".conda", ".gradle-cache", ".docker", ".colima", ".lima",
    ".vagrant.d", "Caches", ".cache", ".Trash", "CloudStorage", "Photos Library.photoslibrary",
    "Photos Library.migratedphotolibrary"};

// One reported folder. Paths and names keep their bytes; the reply writes them in the wire form
// (core/wire_path.h).
struct IgnoredFolder {
    std::string path;
    std::string name;       // the folder's name
    std::string repo;       // the repository root that holds it
    std::string repo_name;  // the root's folder name; empty when it has none
    std::uint64_t size = 0;        // allocated bytes of the regular files below it (saturating)
    std::uint64_t file_count = 0;  // regular files below it
    std::uint64_t age_days = 0;    // whole days since the newest of their modification times; 0 for none or future
};
void to_json(core::Json& out, const IgnoredFolder& folder);

// Every entry of `home` except one named exactly "Library", files and hidden entries included,
// in listing order; `home` itself when it cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> default_scan_roots(const std::filesystem::path& home);

// The entries of `folder` that are folders (links not followed), in listing order; none when it
// cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder);

// The repositories found from the roots (to 8 levels below each, hidden folders, "Library" and
// the skip names not entered), each searched for folders its rules ignore (1 to 7 levels below
// its root; nested repositories searched as their own) that hold at least `min_size_bytes`.
// Only the outermost ignored folder is reported, once however many roots or links reach it
// (folders compare by device and inode); largest first, equal sizes in discovery order; folders
// check_safe_path refuses are left out. An ignored folder that holds files the repository's index
// tracks, or another repository, is not reported whole: its own ignored folders are looked for
// instead. Once `cancel` rises the searches stop and what was found so far is returned, sorted
// and filtered the same way; a folder whose measuring the flag cut short is left out, since what
// it holds was not all seen. Never fails on the file system. Blocking.
[[nodiscard]] std::vector<IgnoredFolder> find_ignored_folders(const std::vector<std::filesystem::path>& roots,
                                                              std::uint64_t min_size_bytes, const std::atomic<bool>& cancel);

// scan_ignored_folders: the roots are the non-blank `paths` with "~" expanded, or the default
// roots of HOME (none when HOME is unset or not UTF-8); registered under `scan_id` for its whole
// run; the reply is the array of records. Fails only when the search itself fails, with that
// failure's own text.
[[nodiscard]] std::expected<core::Json, std::string> scan_ignored_folders(std::uint64_t min_size_mb,
                                                                          const std::optional<std::vector<std::string>>& paths,
                                                                          const std::optional<std::string>& scan_id);

}  // namespace brisklane::storage
