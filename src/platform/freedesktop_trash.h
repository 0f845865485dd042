#pragma once  // src/platform/freedesktop_trash.h: the desktop's Trash folders as the freedesktop.org layout has them

#include <sys/types.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace brisklane::platform {

// A Trash in this layout is a folder holding `files` (the trashed entries under their names)
// and `info` (one `<name>.trashinfo` per entry, saying where it came from and when). The
// desktop's Trash (GNOME Files, `gio trash`) lists, restores and empties exactly these.

// The home Trash: `$XDG_DATA_HOME/Trash` when XDG_DATA_HOME is an absolute path, else
// `<home>/.local/share/Trash`. Reads the environment.
[[nodiscard]] std::filesystem::path home_trash_root(const std::filesystem::path& home);

[[nodiscard]] inline std::filesystem::path trash_files_dir(const std::filesystem::path& root) { return root / "files"; }
[[nodiscard]] inline std::filesystem::path trash_info_dir(const std::filesystem::path& root) { return root / "info"; }

// The info file of the entry `entry_name` of the `files` folder `files_dir`, when that folder is
// the `files` of a Trash root (nothing for a Trash without info files, such as ~/.Trash).
[[nodiscard]] std::optional<std::filesystem::path> trashinfo_path_of(const std::filesystem::path& files_dir,
                                                                     std::string_view entry_name);

// "<entry_name>.trashinfo"
[[nodiscard]] std::string trashinfo_name(std::string_view entry_name);

// The `Path=` value of a path: every byte but ASCII letters, digits, '-', '.', '_', '~' and '/'
// written as '%' and two upper-case hexadecimal digits ("/a b" gives "/a%20b").
[[nodiscard]] std::string encode_trash_path(std::string_view path);
// The reverse; nothing for a '%' without two hexadecimal digits after it.
[[nodiscard]] std::optional<std::string> decode_trash_path(std::string_view value);

// The whole info file: "[Trash Info]", "Path=<encoded path_value>" and
// "DeletionDate=YYYY-MM-DDThh:mm:ss" in local time, each line ending in a line feed.
// `path_value` is absolute in the home Trash and relative to the volume's top folder in a volume's.
[[nodiscard]] std::string trashinfo_text(std::string_view path_value, std::time_t deleted);

// The decoded `Path=` of an info file's text; nothing when it has none or it does not decode.
[[nodiscard]] std::optional<std::string> trashinfo_original_path(std::string_view text);

// A Trash opened for moves: its own folder and its `files` and `info` folders, each opened
// relative to the one above it without following a link and checked on its descriptor, so a
// folder swapped for a link or for someone else's folder after the check is never used.
struct OpenTrash {
    UniqueFd root;
    UniqueFd files;
    UniqueFd info;
};

// Whether a Trash that is not there is made.
enum class IfMissing { Make, Fail };

// Opens the entry `name` of the open folder `dir` as a Trash of user `uid`, with IfMissing::Make
// making it and its `files` and `info` with mode 0700 where missing. Each must be a folder, no
// link, owned by `uid`, and writable by neither its group nor others: a Trash is emptied for
// good, and whoever may write in it may take or swap what lies there. Fails with the errno of
// what failed: ENOENT (missing), ELOOP or ENOTDIR (a link, or no folder), EPERM (another user's,
// or open to others' writes), or that of the make. Blocking.
[[nodiscard]] std::expected<OpenTrash, int> open_trash_at(int dir, const std::string& name, uid_t uid, IfMissing missing);

// The home Trash `root` opened as above: its missing parents are made first (the user's own
// data folder, reached as the kernel resolves it), then `root` itself is opened and checked.
// Blocking.
[[nodiscard]] std::expected<OpenTrash, int> open_home_trash(const std::filesystem::path& root, uid_t uid);

// The user's Trash on the volume whose top folder is open as `top`, chosen by the one rule the
// move and the Trash view share: `.Trash/<uid>` when `.Trash` is a sticky folder and no link
// (there nobody but its owner can remove or replace another user's folder) and that per-user
// folder opens as a Trash of `uid`, else `.Trash-<uid>`. `below_top` names it relative to the
// top (".Trash/1000" or ".Trash-1000"). Fails with the errno of the last way tried (a read-only
// volume, a `.Trash-<uid>` that is a file or someone else's). Blocking.
struct VolumeTrashAt {
    OpenTrash trash;
    std::string below_top;
};
[[nodiscard]] std::expected<VolumeTrashAt, int> open_volume_trash(int top, uid_t uid, IfMissing missing);

// Every Trash of `uid` at the top folder `top` (a mount point) that open_volume_trash may have
// taken, without making any: `<top>/.Trash/<uid>` inside a sticky `.Trash`, then
// `<top>/.Trash-<uid>`, each when it and its `files` pass the checks above (the move may have
// used either as `.Trash` changed, so the view lists both). Never fails. Blocking.
[[nodiscard]] std::vector<std::filesystem::path> volume_trash_roots(const std::filesystem::path& top, uid_t uid);

}  // namespace brisklane::platform
