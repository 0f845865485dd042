#pragma once  // src/safety/path_guard.h: the one decision whether a path may be cleaned

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "safety/protected_paths.h"

namespace brisklane::safety {

// Why a path is off limits. `item` is the lossy UTF-8 text the reason carries:
// - Root: empty (the path is empty or the file-system root);
// - CriticalLocation: the table entry ("/Applications");
// - HomeOrAncestor: the path's own text;
// - HomeFolder: the home folder joined with the table entry;
// - ProtectedTree: the tree (home joined with the entry, or the system subtree), or the
//   path's own text when the path is an ancestor of a tree below the home folder;
// - SystemManaged: the managed component as written in the path;
// - UserProtected: empty, or the reason the Protected Folders list could not be read
//   (an unreadable list protects everything rather than nothing).
struct ProtectedReason {
    enum class Kind { Root, CriticalLocation, HomeOrAncestor, HomeFolder, ProtectedTree, SystemManaged, UserProtected };
    Kind kind = Kind::Root;
    std::string item;

    friend bool operator==(const ProtectedReason&, const ProtectedReason&) = default;
};

// The absolute system locations the guard knows. The defaults hold the macOS entries and their
// Linux counterparts; tests pass tables that point into a temporary tree.
struct SystemLocations {
    std::vector<std::string> critical;         // protected by equality only; their contents may be cleaned
    std::vector<std::string> system_subtrees;  // the subtree, everything inside it and every ancestor of it
};
[[nodiscard]] const SystemLocations& default_system_locations();

// A path in comparison form: its components as written (empty ones and "." left out) and each
// one folded (fold_case_nfc). A path folded once serves many comparisons. No file-system access.
struct FoldedPath {
    bool absolute = false;
    std::vector<std::string> written;
    std::vector<std::string> folded;
};
[[nodiscard]] FoldedPath fold_path(std::string_view text);
// Whether `path` lies inside `prefix` (equality included): path_starts_with_ci on folded forms.
[[nodiscard]] bool folded_starts_with(const FoldedPath& path, const FoldedPath& prefix);

// What the guard reads for every path it judges, read once for a whole clean instead: the home
// folders in both forms and the user's Protected Folders list (or why it could not be read).
struct GuardContext {
    std::vector<std::filesystem::path> homes;            // guard_homes()
    std::vector<std::filesystem::path> canonical_homes;  // canonical_guard_homes()
    std::expected<UserProtectedList, std::string> user_list = UserProtectedList{};
    // The home folders in comparison form, folded once for every path judged with this context.
    // Where they do not match `homes` and `canonical_homes` in number, the guard folds those itself.
    std::vector<FoldedPath> folded_homes;
    std::vector<FoldedPath> folded_canonical_homes;
};
[[nodiscard]] GuardContext read_guard_context();

// One path read once for the guard: its lexical normal form, where it lies on disk (the parent
// resolved as the kernel would, the last component not), and the verdict. Later stops of a
// clean (the Trash move, the cloud-sync test) take these forms instead of working them out
// again.
struct JudgedPath {
    std::filesystem::path path;                 // as given
    std::filesystem::path normal;               // normalize_path(path)
    std::optional<std::filesystem::path> real;  // nothing when the last component is not a name
    std::optional<ProtectedReason> reason;      // nothing: the path may be cleaned
};
[[nodiscard]] JudgedPath judge_path(const std::filesystem::path& path, const GuardContext& context,
                                    const SystemLocations& system = default_system_locations());

// The real paths of the folders that the paths of one pass lie in (nothing: the folder did not
// resolve), each asked of the kernel once for the whole pass: a clean judges many items of few
// folders. A folder swapped for a link after its answer is caught where the move opens it.
using ResolvedFolders = std::unordered_map<std::string, std::optional<std::filesystem::path>>;
// judge_path with the folders' answers kept in `folders` (null: none kept).
[[nodiscard]] JudgedPath judge_path(const std::filesystem::path& path, const GuardContext& context,
                                    ResolvedFolders* folders, const SystemLocations& system = default_system_locations());

// A folder the guard protects, as a path to find it on disk by: `whole` for a tree (the folder,
// everything inside it), else the folder itself only (a home folder and its ancestors, a
// standard home folder, an ancestor of a tree, a critical location). `chat_media_inside` marks
// the one tree inside which chat media folders may go (is_chat_media_folder); `home` a home
// folder, inside which the system's trees above it protect nothing.
struct ProtectedFolder {
    std::filesystem::path path;
    bool whole = false;
    bool chat_media_inside = false;
    bool home = false;
};

// Every folder the built-in tables protect below the home folders of `context` (both forms) and
// at the system's places, the entries of the user's list `user_entries` (as stored) and the
// ancestors of each tree. No file-system access.
[[nodiscard]] std::vector<ProtectedFolder> protected_folders(const GuardContext& context,
                                                             const std::vector<std::string>& user_entries,
                                                             const SystemLocations& system = default_system_locations());

// Whether `names`, the names of a path below a home folder, are one chat's media folder, the
// one place inside "Library/Group Containers" that may be cleaned.
[[nodiscard]] bool is_chat_media_folder(std::span<const std::string> names);

// The reason `path` must not be moved, deleted, restored or offered for cleaning, or nothing when
// it may be: judge_path with a freshly read context. Never fails: what cannot be resolved on disk
// only shortens the resolved form. Blocking (resolves the parent chain and the home folders);
// safe from any thread.
[[nodiscard]] std::optional<ProtectedReason> check_safe_path(const std::filesystem::path& path);
[[nodiscard]] std::optional<ProtectedReason> check_safe_path(const std::filesystem::path& path,
                                                             const SystemLocations& system);

// The home folders the guard protects: `HOME` when it is absolute, and the password database's
// home of the current user, each normalised, neither "/" nor empty, without repeats. An empty or
// relative `HOME` is ignored rather than making relative paths count as the home folder.
[[nodiscard]] std::vector<std::filesystem::path> guard_homes();
// The same folders with their symbolic links followed where they resolve (unchanged where not).
[[nodiscard]] std::vector<std::filesystem::path> canonical_guard_homes();

// The built-in tables applied to `path` (already normalised by the caller) with the given home
// folders (normalised; usually `guard_homes()` or `canonical_guard_homes()`). No file-system access.
[[nodiscard]] std::optional<ProtectedReason> is_protected_location(const std::filesystem::path& path,
                                                                   std::span<const std::filesystem::path> homes,
                                                                   const SystemLocations& system = default_system_locations());

// The lexical normal form: no "." components, no repeated or trailing separators, no name followed
// by ".."; leading ".." of a relative path are kept, a ".." right after the root stays. An empty
// input, a lone "." and "a/.." give the empty path. No file-system access.
[[nodiscard]] std::filesystem::path normalize_path(const std::filesystem::path& path);

// The names of a path text between its separators, empty and "." components left out
// ("/a//b/./c" gives a, b, c; ".." stays a name). No file-system access.
[[nodiscard]] std::vector<std::string_view> path_components(std::string_view text);

// `path` as it lies on disk: the longest existing prefix of its parent with every symbolic link
// followed, then the remaining components and the last component unresolved (a link is judged as
// the link). Nothing when the last component is not a name (empty, root, ends in "..").
[[nodiscard]] std::optional<std::filesystem::path> resolve_real_path(const std::filesystem::path& path);

// Whether `path` lies inside `prefix` (equality included), comparing whole components that are
// equal after Unicode case folding and canonical composition.
[[nodiscard]] bool path_starts_with_ci(const std::filesystem::path& path, const std::filesystem::path& prefix);

// Whether one path component is a folder name that the operating system manages.
[[nodiscard]] bool is_system_managed_name(std::string_view name);

// Whether the user's Protected Folders list covers `path` (inside an entry, an entry, or an
// ancestor of one). True for every path while the list exists but cannot be read.
[[nodiscard]] bool is_user_protected(const std::filesystem::path& path);
// The same test against a list already read.
[[nodiscard]] bool is_user_protected(const std::filesystem::path& path,
                                     const std::expected<UserProtectedList, std::string>& list);

// The comparison form of a text: invalid UTF-8 replaced by U+FFFD, full Unicode case folding,
// canonical composition (NFC). File systems that ignore case and normalisation treat texts with
// equal forms as one name.
[[nodiscard]] std::string fold_case_nfc(std::string_view text);

}  // namespace brisklane::safety
