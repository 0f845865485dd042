#pragma once  // src/platform/dir_walk.h: folders opened one component at a time, and what their descriptors say

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace brisklane::platform {

// A file as the kernel knows it. The same folder reached through a link, a bind mount or a
// second path has the same identity, whatever its path says.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};
[[nodiscard]] FileIdentity identity_of(const struct stat& st);

// The names of an absolute or relative path text between its separators, empty and "."
// components left out ("/a//b/./c" gives a, b, c; ".." stays a name). No file-system access.
[[nodiscard]] std::vector<std::string> path_names(std::string_view text);

// How a walk treats a symbolic link on its way.
enum class OnLink {
    Follow,  // as the kernel resolves a path
    Refuse,  // the walk stops there with ELOOP
};

// Where a walk stopped: the errno and the index of the component it could not open.
struct WalkStop {
    int error = 0;
    std::size_t at = 0;
};

// Opens the folder `names` below the open folder `start` (AT_FDCWD: the working folder), one
// component at a time, each relative to the one before it and opened O_PATH, so no path longer
// than one name is ever handed to the kernel and folders the user may only pass through count.
// With OnLink::Refuse a component that is a symbolic link stops the walk with ELOOP, one that is
// no folder with ENOTDIR. With `make_mode`, a missing component is made with that mode (the
// same way: relative to the folder before it, never through a link). Blocking.
[[nodiscard]] std::expected<UniqueFd, WalkStop> open_dir_at(int start, std::span<const std::string> names, OnLink links,
                                                           std::optional<mode_t> make_mode = std::nullopt);

// The status of the entry a path text names, read without following a final link, at any
// length: past PATH_MAX its folders are opened one at a time as the kernel would resolve them.
// Gives the errno when there is no such entry or it cannot be read. Blocking.
[[nodiscard]] std::expected<struct stat, int> lstat_any_length(std::string_view path);

// The identities of the open folder `dir` and of every folder above it up to the root, nearest
// first, each reached through ".." as the kernel resolves it: across a bind mount that is the
// folder the mount was made in. Gives the errno when a folder cannot be read. Blocking.
[[nodiscard]] std::expected<std::vector<FileIdentity>, int> ancestor_identities(int dir);

// The top folder of the volume holding the open folder `dir`: the highest folder on its way to
// the root that lies on the same device, opened O_PATH, and how many levels above `dir` it lies
// (0: `dir` is the top). Gives the errno when a folder on the way cannot be read. Blocking.
struct VolumeTopAt {
    UniqueFd fd;
    std::size_t levels = 0;
};
[[nodiscard]] std::expected<VolumeTopAt, int> volume_top_at(int dir);

// Whether the open file or folder `fd` lies on a file system mounted read-only: nothing on it
// can be removed or renamed, so a move off it can only leave a copy behind. Blocking.
[[nodiscard]] bool on_read_only_mount(int fd);

}  // namespace brisklane::platform
