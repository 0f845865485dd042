#pragma once  // src/safety/trash.h: the one way the program removes an item for the user, by moving it into the Trash

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "safety/path_guard.h"

namespace brisklane::safety {

// TRASH_LOCK: serialises, within this process, the choice of a free name in the Trash and the
// move itself (a whole cross-volume copy included), so that parallel moves never pick the same
// name. The protection tests run before it, on the opened folder the rename then uses. Other
// processes have locks of their own; the move never replaces an entry in any case.
[[nodiscard]] std::mutex& trash_lock();

// The desktop's Trash of the home folder core::home_dir gives (`$XDG_DATA_HOME/Trash`, by
// default `~/.local/share/Trash`, with its `files` and `info` folders), or nothing when there is
// no absolute home folder.
[[nodiscard]] std::optional<std::filesystem::path> home_trash_root();
// Its `files` folder: where items of the home folder's volume go, and the copies of items whose
// own volume cannot hold a Trash.
[[nodiscard]] std::optional<std::filesystem::path> home_trash_dir();
// `<home>/.Trash`, where earlier versions moved items: still listed, emptied and restored from,
// never moved into.
[[nodiscard]] std::optional<std::filesystem::path> legacy_trash_dir();

// A name split like a file name: the stem up to the last dot, the extension after it, as the
// bytes they are. A name without a dot, or whose only dot is its first character (".bashrc"),
// has no extension; "name." has an empty one.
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
// `candidate`. Tests play a racing program here. An error stops the move before anything
// changes (it fails with that text).
struct TrashMoveHooks {
    std::function<std::expected<void, std::string>(const std::string& candidate)> before_rename;
};

// A path the path guard found cleanable, carried to the move so that a clean reads each path
// once: it holds the forms the guard worked out (normal, resolved) and its verdict. Only
// guard_trash_path makes one. The move still judges, on the opened folder the rename uses,
// where the item really lies: a folder swapped for a link after this verdict is caught there.
class GuardedPath;
[[nodiscard]] std::expected<GuardedPath, ProtectedReason> guard_trash_path(const std::filesystem::path& path);
[[nodiscard]] std::expected<GuardedPath, ProtectedReason> guard_trash_path(const std::filesystem::path& path,
                                                                           const GuardContext& context);
// The same for one of many paths judged in a row, their folders' real paths kept in `folders`.
[[nodiscard]] std::expected<GuardedPath, ProtectedReason> guard_trash_path(const std::filesystem::path& path,
                                                                           const GuardContext& context,
                                                                           ResolvedFolders& folders);

class GuardedPath {
public:
    [[nodiscard]] const std::filesystem::path& path() const { return judged_.path; }
    [[nodiscard]] const JudgedPath& judged() const { return judged_; }

private:
    explicit GuardedPath(JudgedPath judged) : judged_(std::move(judged)) {}
    friend std::expected<GuardedPath, ProtectedReason> guard_trash_path(const std::filesystem::path& path,
                                                                        const GuardContext& context,
                                                                        ResolvedFolders& folders);

    JudgedPath judged_;
};

// How one item of a group move ended well: its name in the Trash and the `files` folder it lies
// in (their exact bytes), and a note when only part of it moved (across volumes, entries that changed or appeared
// while it was copied, or that could not be removed, stay at the original path while the copy
// is in the Trash).
struct TrashMove {
    std::string name;
    std::string folder;
    std::optional<std::string> partial;
};

// A free name a group move is about to give to its item `index`, in the `files` folder `folder`.
struct PlannedMove {
    std::size_t index = 0;
    std::string candidate;
    std::string folder;
};

// What a group move tells its caller, and where tests play a racing program.
struct TrashGroupHooks {
    // Called under the Trash lock with every name the group is about to give, before any of
    // those renames (again, for one item, when another program took its name meanwhile). The
    // clean engine journals and syncs its intents here, once per group. An error stops those
    // moves before anything changes.
    std::function<std::expected<void, std::string>(std::span<const PlannedMove> planned)> before_renames;
    // Called after each rename or copy that moved item `index`.
    std::function<void(std::size_t index, const std::string& name)> after_move;
    // Called after a copy across volumes and before the original is removed.
    std::function<void(std::size_t index)> after_copy;
    // The free space of the Trash volume; empty: the volume's own figure.
    std::function<std::uint64_t(const std::filesystem::path& trash_dir)> free_bytes;
};

// Moves the item at `path` (absolute) into the desktop's Trash and gives back its name there,
// which differs from its own name when that was taken ("report 2.pdf"). An item on the home
// folder's volume goes to the home Trash; an item on another volume goes to that volume's own
// Trash (`<top>/.Trash/<uid>` or `<top>/.Trash-<uid>`), so it is never copied. Its
// `info/<name>.trashinfo` (where it came from, when) is created exclusively before the move, so
// the desktop lists the item and can put it back. Refuses protected items and items in
// cloud-synced folders (those refusals carry coded segments), items whose folder turns out,
// through links, to be protected, items that are or lie in a protected folder by identity (a
// bind mount of one; guard_identity.h), and the Trash folders themselves with what they hold.
// Fails with "Read-only file system" for an item on a read-only volume, before anything is
// copied. The Trash folders are opened one by one without following links and checked on their
// descriptors; the move is one rename relative to the verified folders; a link is moved as the
// link. Only when the item's volume cannot hold a Trash is it copied into the home Trash (links
// as links) and the original removed, when the home volume has its size plus 1 GiB free; what
// changed while it was copied stays, and the move then fails saying so (the copy is in the Trash
// under the name it gives); when nothing of the original could be removed the copy goes again.
// An existing entry or info file of a Trash is never replaced. Blocking; safe from many threads
// at once.
[[nodiscard]] std::expected<std::string, std::string> trash_item_safely(const std::filesystem::path& path,
                                                                        const TrashMoveHooks& hooks = {});
// The same move for a path already judged: the text is not judged again.
[[nodiscard]] std::expected<std::string, std::string> trash_item_safely(const GuardedPath& item,
                                                                        const TrashMoveHooks& hooks = {});

// The same moves for a group of judged items, one result per item in order: the work that the
// items share (the Trash folder, each distinct parent folder, the home folders and the user's
// list in `context`) is done once, and the names are chosen and handed to the hooks together
// before the renames. Blocking.
[[nodiscard]] std::vector<std::expected<TrashMove, std::string>> trash_items_safely(
    std::span<const GuardedPath> items, const GuardContext& context, const TrashGroupHooks& hooks = {});

}  // namespace brisklane::safety
