#pragma once  // src/safety/trash_commands.h: listing, deleting from and emptying the user's Trash folders

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "safety/dry_run.h"
#include "core/json.h"

namespace brisklane::safety {

// One entry lying directly in a Trash folder. Its path and name are the exact bytes on disk;
// their JSON is the wire form of paths (core/wire_path.h), so two names that differ only in
// bytes that are not UTF-8 stay two items, and the path sent back names this entry exactly.
struct TrashItem {
    std::string path;                       // the folder joined with the name
    std::string name;
    std::uint64_t size = 0;                 // bytes deleting this entry alone frees
    bool is_dir = false;                    // the entry itself (a link to a folder is false)
    std::optional<std::uint64_t> modified;  // seconds since 1970, of the entry itself; null before 1970
};

struct TrashListing {
    std::uint64_t total_size = 0;  // bytes deleting every entry frees (shared hard links once)
    std::uint64_t item_count = 0;
    std::vector<TrashItem> items;  // largest first; equal sizes keep the reading order
};

void to_json(core::Json& out, const TrashItem& item);
void to_json(core::Json& out, const TrashListing& listing);

// Every function below that works on the user's Trash takes the user's own Trash folders on the
// mounted volumes from its caller (the volume list of the storage area, storage::volume_trash_dirs),
// which lies above this layer.

// The user's Trash folders: ~/.Trash and the `files` folder of the desktop's home Trash (when
// there is an absolute home folder, whether or not they exist), then `volume_folders`.
[[nodiscard]] std::vector<std::filesystem::path> user_trash_dirs(const std::vector<std::filesystem::path>& volume_folders);

// The Trash folders of `home` that the Trash view lists and emptying takes, as far as emptying
// would take them: `<home>/.Trash`, then the `files` folder of the desktop's home Trash, each only
// when it (and, for `files`, the Trash folder holding it) is a folder of this user and no link.
// What measures the home's Trash elsewhere (the junk row, the estimate) measures these. Blocking.
[[nodiscard]] std::vector<std::filesystem::path> own_home_trash_folders(const std::filesystem::path& home);

// list_trash: every entry of every Trash folder ("." and ".." aside, hidden ones included).
// Folders that cannot be listed add nothing; entries that vanish while listed are left out.
// Blocking.
[[nodiscard]] TrashListing list_trash_items(const std::vector<std::filesystem::path>& folders);

// empty_trash with dryRun: what emptying would delete, with the warning
// "Permanently delete N items from Trash". Blocking.
[[nodiscard]] DryRunPreview empty_trash_preview(const std::vector<std::filesystem::path>& folders);

// Deletes every entry of ~/.Trash, of the desktop's home Trash (its `files` and `info` together)
// and of `volume_folders` for good and gives the bytes freed, or the text that explains what
// stopped it (a failure of the home folder's Trash wins over one of the volume folders). Each
// Trash folder must be a folder of this user, not a link; entries are removed without ever
// following a link. Blocking.
[[nodiscard]] std::expected<std::uint64_t, std::string> empty_trash_all(
    const std::vector<std::filesystem::path>& volume_folders);

// {"bytes_reclaimed":{"Ok":N}} or {"bytes_reclaimed":{"Err":"..."}}: the reply of a real empty_trash.
[[nodiscard]] core::Json bytes_reclaimed_json(const std::expected<std::uint64_t, std::string>& result);

// empty_trash {"dryRun"?}: the preview of user_trash_dirs(volume_folders), or
// bytes_reclaimed_json(empty_trash_all(volume_folders)).
[[nodiscard]] core::Json empty_trash(bool dry_run, const std::vector<std::filesystem::path>& volume_folders);

// Deletes `paths` for good when every one is an entry directly inside one of `folders`
// (compared by components, links not resolved), with its info file where the folder is a
// desktop Trash's `files`, and gives the bytes freed. `paths` are exact bytes. Fails with
// "Refusing to delete an item outside the Trash: <path>" before removing anything, or with
// the "Deleted N item(s), but M could not be removed: ..." summary, in which a path that names
// no entry counts as one that could not be removed ("No such file or directory"). Blocking.
[[nodiscard]] std::expected<std::uint64_t, std::string> delete_trash_items_checked(
    const std::vector<std::string>& paths, const std::vector<std::filesystem::path>& folders);

// delete_trash_items {"paths"}: delete_trash_items_checked over user_trash_dirs(volume_folders).
[[nodiscard]] std::expected<std::uint64_t, std::string> delete_trash_items(
    const std::vector<std::string>& paths, const std::vector<std::filesystem::path>& volume_folders);

}  // namespace brisklane::safety
