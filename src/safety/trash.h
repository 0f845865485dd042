#pragma once  // src/safety/trash.h: the one way the program removes an item for the user, by moving it into ~/.Trash

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "safety/path_guard.h"

namespace brisklane::safety {

// TRASH_LOCK: serialises, within this process, the choice of a free name in the Trash and the
// move itself (a whole cross-volume copy included), so that parallel moves never pick the same
// name. The protection tests run before it, on the opened folder the rename then uses. Other
// processes have locks of their own; the move never replaces an entry in any case.
[[nodiscard]] std::mutex& trash_lock();

// `<home>/.Trash` for the home folder core::home_dir gives, or nothing when there is no
// absolute home folder.
[[nodiscard]] std::optional<std::filesystem::path> home_trash_dir();

// A name split like a file name: the stem up to the last dot, the extension after it. A name
// without a dot, or whose only dot is its first character (".bashrc"), has no extension;
// "name." has an empty one.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};
[[nodiscard]] NameParts split_trash_name(std::string_view name);

// The i-th name tried for `name` in the Trash (i from 2 to 9999): "report 2.pdf",
// ".bashrc 2", "archive.tar 3.gz", "name 2.".
[[nodiscard]] std::string numbered_trash_name(std::string_view name, unsigned i);
inline constexpr unsigned kLastTrashNumber = 9999;

// Called under the Trash lock just before the rename that would give the item the free name
// `candidate`. The clean engine journals its intent here, so that a crash right after the
// rename still leaves the name on disk; tests play a racing program here. An error stops the
// move before anything changes (it fails with that text).
struct TrashMoveHooks {
    std::function<std::expected<void, std::string>(const std::string& candidate)> before_rename;
};

// A path the path guard found cleanable, carried to the move so that a clean judges each
// path's text once. Only guard_trash_path makes one. The move still judges, on the opened
// folder the rename uses, where the item really lies: a folder swapped for a link after this
// verdict is caught there.
class GuardedPath;
[[nodiscard]] std::expected<GuardedPath, ProtectedReason> guard_trash_path(const std::filesystem::path& path);

class GuardedPath {
public:
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    explicit GuardedPath(std::filesystem::path path) : path_(std::move(path)) {}
    friend std::expected<GuardedPath, ProtectedReason> guard_trash_path(const std::filesystem::path& path);

    std::filesystem::path path_;
};

// Moves the item at `path` (absolute) into ~/.Trash and gives back its name there, which
// differs from its own name when that was taken ("report 2.pdf"). Refuses protected items and
// items in cloud-synced folders (those refusals carry coded segments), and items whose folder
// turns out, through links, to be protected. The move is one rename relative to the verified
// folder; a link is moved as the link. Across volumes the item is copied (links as links) and
// the original removed, when the home volume has its size plus 1 GiB free. An existing entry
// of the Trash is never replaced. Blocking; safe from many threads at once.
[[nodiscard]] std::expected<std::string, std::string> trash_item_safely(const std::filesystem::path& path,
                                                                        const TrashMoveHooks& hooks = {});
// The same move for a path already judged: the text is not judged again.
[[nodiscard]] std::expected<std::string, std::string> trash_item_safely(const GuardedPath& item,
                                                                        const TrashMoveHooks& hooks = {});

}  // namespace brisklane::safety
