#pragma once  // src/platform/freedesktop_trash.h: the desktop's Trash folders as the freedesktop.org layout has them

#include <sys/types.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The top folder of the volume holding the folder `real_dir` (a path without links): the
// highest folder on its way to "/" that lies on the same device. Blocking.
[[nodiscard]] std::filesystem::path volume_top_dir(const std::filesystem::path& real_dir);

// Makes the Trash `root` ready: `root`, `files` and `info` are made with mode 0700 when missing
// (with `root`'s missing parents when `make_parents`), and each must then be a folder, not a
// link, owned by `uid`. Fails with the errno of what failed (ENOTDIR for a folder that is a
// link or not a folder, EPERM for one owned by someone else). Blocking.
[[nodiscard]] std::expected<void, int> ready_trash_root(const std::filesystem::path& root, uid_t uid, bool make_parents);

// The user's Trash on the volume whose top folder is `topdir`, made ready as above:
// `<topdir>/.Trash/<uid>` when `<topdir>/.Trash` is a sticky folder and not a link, else
// `<topdir>/.Trash-<uid>`. Fails with the errno of the last way tried when the volume cannot hold
// one (a read-only volume, a `.Trash-<uid>` that is a file or someone else's). Blocking.
[[nodiscard]] std::expected<std::filesystem::path, int> volume_trash_root(const std::filesystem::path& topdir, uid_t uid);

}  // namespace brisklane::platform
