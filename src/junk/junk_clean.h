#pragma once  // src/junk/junk_clean.h: removing what the user picked from the junk lists

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "junk/junk.h"

namespace brisklane::junk {

// Each moves the items to the Trash through the clean engine under a recorded session and gives
// the command's reply, or the engine's (or the guard's) message unchanged. Blocking.

// A process's own open files are never junk: its logs, its databases, the file its output goes
// to. Moving one frees nothing while the process lives, and the process goes on writing into the
// Trash. Removes from `paths` each one that is, or is a folder holding, a regular file this
// process has open now (held_files.h), and gives those, in order. Every junk clean calls it
// before it moves anything. Blocking (reads /proc/self/fd once).
[[nodiscard]] std::vector<std::string> leave_out_held_paths(std::vector<std::string>& paths);

// With `dry_run` the preview of `paths` less what leave_out_held_paths leaves out, each of those
// told among its warnings (the coded "keptInUse": "'<name>' stays in place: this app has it
// open."). Otherwise moves the same paths and answers an object that is {} when everything
// moved to the Trash and was freed there; "in_use" lists (in the wire form) the paths left in
// place because this process holds them open, and "volume_trash" the shares of
// volume_trash_shares below ({"top": wire path, "bytes": n}): what waits in a volume's own Trash
// and is freed only when that Trash is emptied. Each key is there only when it has entries.
// Reason "junk".
[[nodiscard]] std::expected<core::Json, std::string> clean_junk_items(const std::vector<std::string>& paths, bool dry_run);

// Refuses the whole list with "Refusing to remove {}: not a Mail attachment copy or Photos cache
// file" at the first path is_apple_junk_path rejects; otherwise null. Reason "junk".
[[nodiscard]] std::expected<core::Json, std::string> clean_apple_junk_items(const std::vector<std::string>& paths);

// The last-copy check first, then the clean with `category_type` as the reason; null on success.
[[nodiscard]] std::expected<core::Json, std::string> bulk_clean_category(std::string_view category_type,
                                                                         const std::vector<std::string>& paths);

// "~" expanded; "Path does not exist: {}" when nothing is there (links followed); the last-copy
// check; reason "manual"; null on success.
[[nodiscard]] std::expected<core::Json, std::string> move_to_trash(std::string_view path);

// The part of a clean that stays on one volume: the clean engine moves an item whose folder lies on
// another volume than the home Trash into that volume's own Trash (`<top>/.Trash-<uid>`), so its
// bytes stay there until that Trash is emptied. A cache folder that is a volume of its own (a
// memory volume on ~/.cache) is freed by such a move only once its Trash is emptied.
struct VolumeTrashShare {
    std::filesystem::path top;  // the volume's top folder
    std::uint64_t bytes = 0;    // the saturating sum of the items' sizes
};

// For the items about to be cleaned (each judged by its `path`, sized by its `size`), the volumes
// other than the home Trash's that they lie on, in the order first met; none when every item
// goes to the home Trash. Call it before the clean, while the items are in place. Blocking
// (reads statuses).
[[nodiscard]] std::vector<VolumeTrashShare> volume_trash_shares(const std::vector<JunkItem>& items);
// The same for paths about to be cleaned, each measured by what removing it frees; only the
// paths on another volume are measured. Blocking.
[[nodiscard]] std::vector<VolumeTrashShare> volume_trash_shares(const std::vector<std::string>& paths);

// scan_system_junk: the junk scan (installers 30 days old) under a registered scan, its rows
// filtered with retain_removable_items, in the reply form. A cancelled scan still answers with
// what its categories found. The scan's entry is gone when this returns, whatever the outcome.
[[nodiscard]] std::expected<core::Json, std::string> scan_system_junk(bool include_language_packs,
                                                                      const std::optional<std::string>& scan_id);

}  // namespace brisklane::junk
