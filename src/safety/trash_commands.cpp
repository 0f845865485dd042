#include "safety/trash_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/byte_sum.h"
#include "core/runner.h"
#include "safety/sizes.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "safety/trash.h"
#include "safety/tree_at.h"
#include "platform/freedesktop_trash.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::os_error_text;
using platform::UniqueFd;

constexpr std::string_view kNoTrashDir = "Could not resolve the Trash directory";
constexpr std::string_view kCannotRead =
    "Couldn't read the Trash — Brisklane needs Full Disk Access. Open System Settings → Privacy & Security → "
    "Full Disk Access, enable Brisklane, then try again.";
constexpr std::string_view kCannotVerify =
    "Couldn't verify the Trash was emptied — Brisklane needs Full Disk Access. Open System Settings → Privacy & "
    "Security → Full Disk Access, enable Brisklane, then try again.";
constexpr std::string_view kFinderScript =
    "tell application \"Finder\"\n"
    "\ttry\n"
    "\t\tset warns before emptying to false\n"
    "\tend try\n"
    "\twith timeout of 120 seconds\n"
    "\t\ttry\n"
    "\t\t\tempty the trash\n"
    "\t\tend try\n"
    "\tend timeout\n"
    "end tell";
// The script gives Finder 120 seconds; the process gets a little more before it is killed.
constexpr std::uint32_t kFinderTimeoutSecs = 130;

// An entry about to be removed with its measurement, taken before anything is removed.
struct MeasuredEntry {
    fs::path path;
    DirMeasure measure;
};

bool exists_no_follow(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names of a folder ("." and ".." aside); nothing when it cannot be listed at all, what was
// read when the listing fails midway.
std::optional<std::vector<std::string>> entry_names(const fs::path& dir)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// What the removals freed: the measured entries that are gone now, counted together.
std::uint64_t bytes_freed_by(const std::vector<MeasuredEntry>& entries)
{
    std::vector<MeasuredItem> gone;
    for (const MeasuredEntry& e : entries)
        if (!exists_no_follow(e.path))
            gone.push_back({e.path.native(), &e.measure});
    return core::saturating_sum(measure_reclaimable_bytes(gone));
}

// The removal of one entry for good, relative to its folder, never following a link.
std::expected<void, int> remove_entry(const fs::path& folder, const std::string& name)
{
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return std::unexpected(errno);
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0)
            return std::unexpected(errno);
        return {};
    }
    auto removed = remove_tree_at(dir.get(), name);
    // The desktop's Trash describes each entry of its `files` in `info`: they go together.
    if (const auto info = platform::trashinfo_path_of(folder, name); removed && info)
        ::unlink(info->c_str());
    return removed;
}

// The path's components without empty and "." ones; nothing when a ".." occurs, since such a
// path is not lexically inside anything.
std::optional<std::vector<std::string>> plain_components(const std::string& text)
{
    std::vector<std::string> parts;
    if (!text.starts_with('/'))
        return std::nullopt;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        parts.push_back(part);
    }
    return parts;
}

// The folder of `folders` that holds `path` as a direct entry, with the entry's name.
std::optional<std::pair<fs::path, std::string>> trash_entry_of(const std::string& path, const std::vector<fs::path>& folders)
{
    const auto parts = plain_components(path);
    if (!parts || parts->empty())
        return std::nullopt;
    for (const fs::path& folder : folders) {
        const auto folder_parts = plain_components(folder.string());
        if (folder_parts && folder_parts->size() + 1 == parts->size()
            && std::equal(folder_parts->begin(), folder_parts->end(), parts->begin()))
            return std::pair{folder, parts->back()};
    }
    return std::nullopt;
}

std::string finder_failure_text(std::size_t remaining)
{
    // The runner keeps no error output of its tools, so Finder's own words are never at hand.
    return fmt::format(
        "The Trash could not be fully emptied ({} item(s) remain). Some items may be locked or in use. If the "
        "problem persists, grant Brisklane Full Disk Access in System Settings → Privacy & Security, then try again.",
        remaining);
}

void ask_finder_to_empty()
{
    core::Command command{"osascript", {"-e", std::string(kFinderScript)}, {}, std::nullopt, std::nullopt};
    if (core::run_with_timeout(command, kFinderTimeoutSecs))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // Finder finishes after the script returns
}

// Why a Trash folder must not be emptied or deleted from (`action`), or nothing: that deletes
// for good whatever lies there, so only a real folder of this user qualifies, never what a link
// there points to.
std::optional<std::string> trash_folder_refusal(const fs::path& trash, const struct stat& st, std::string_view action)
{
    const std::string shown = core::path_text(trash);
    if (S_ISLNK(st.st_mode))
        return fmt::format("Refusing to {}: {} is a symbolic link, not a folder. Nothing was deleted.", action, shown);
    if (!S_ISDIR(st.st_mode))
        return fmt::format("Refusing to {}: {} is not a folder. Nothing was deleted.", action, shown);
    if (st.st_uid != ::geteuid())
        return fmt::format("Refusing to {}: {} belongs to another user. Nothing was deleted.", action, shown);
    return std::nullopt;
}

constexpr std::string_view kEmptyAction = "empty the Trash";
constexpr std::string_view kDeleteAction = "delete from the Trash";

// Whether `dir` is a Trash folder emptying would take, judged as emptying judges it.
bool is_own_trash_folder(const fs::path& dir)
{
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && !trash_folder_refusal(dir, st, kEmptyAction);
}

// A Trash folder opened for emptying (the entry `name` of the folder `dir`, or a path with
// AT_FDCWD): a folder of this user, opened without following a link, so the removals below
// happen in that folder even if the path is swapped meanwhile. An empty error text: nothing is
// there to empty.
std::expected<UniqueFd, std::string> open_trash_folder(int dir, const fs::path& name, const fs::path& shown)
{
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd) {
        const int error = errno;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(std::string());
        if (auto refusal = trash_folder_refusal(shown, st, kEmptyAction))
            return std::unexpected(std::move(*refusal));
        return std::unexpected(error == EACCES || error == EPERM ? std::string(kCannotRead) : os_error_text(error));
    }
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(std::string(kCannotRead));
    if (auto refusal = trash_folder_refusal(shown, st, kEmptyAction))
        return std::unexpected(std::move(*refusal));
    return fd;
}

// What emptying one open folder did: the entries it measured first, and whether any resisted.
struct Emptied {
    std::vector<MeasuredEntry> entries;
    bool any_failed = false;
};

std::expected<Emptied, std::string> empty_open_folder(int dir, const fs::path& shown)
{
    const auto names = list_names_at(dir);
    if (!names)
        return std::unexpected(std::string(kCannotRead));
    Emptied emptied;
    for (const std::string& name : *names)
        emptied.entries.push_back({shown / name, measure_dir(shown / name)});
    for (const std::string& name : *names) {
        const auto removed = remove_tree_at(dir, name);
        emptied.any_failed = (!removed && removed.error() != ENOENT) || emptied.any_failed;  // gone meanwhile is gone
    }
    return emptied;
}

// The first Trash folder of `targets` that must not be deleted from, as its refusal. The
// `files` of a desktop Trash is judged with the Trash folder that holds it.
std::optional<std::string> folder_refusal(const std::vector<std::pair<fs::path, std::string>>& targets)
{
    for (const auto& [folder, name] : targets) {
        std::vector<fs::path> judged{folder};
        if (platform::trashinfo_path_of(folder, name))
            judged.insert(judged.begin(), folder.parent_path());
        for (const fs::path& dir : judged) {
            struct stat st {};
            if (::lstat(dir.c_str(), &st) != 0)
                break;  // nothing there: its entries do not exist either
            if (auto refusal = trash_folder_refusal(dir, st, kDeleteAction))
                return refusal;
        }
    }
    return std::nullopt;
}

// ~/.Trash, where earlier versions moved items, emptied as the desktop's own Trash of a Mac is:
// entries that resist are left to Finder where there is one.
std::expected<std::uint64_t, std::string> empty_legacy_trash(const fs::path& trash)
{
    auto dir = open_trash_folder(AT_FDCWD, trash, trash);
    if (!dir) {
        if (dir.error().empty())
            return 0;
        return std::unexpected(std::move(dir.error()));
    }
    auto emptied = empty_open_folder(dir->get(), trash);
    if (!emptied)
        return std::unexpected(std::move(emptied.error()));
    if (emptied->any_failed)
        ask_finder_to_empty();
    const auto left = list_names_at(dir->get());
    if (!left)
        return std::unexpected(std::string(kCannotVerify));
    if (!left->empty())
        return std::unexpected(finder_failure_text(left->size()));
    return bytes_freed_by(emptied->entries);
}

// The desktop's home Trash: every entry of `files`, then every info file of `info`, which
// describes nothing once its entry is gone (an info file whose entry never arrived included).
std::expected<std::uint64_t, std::string> empty_desktop_trash(const fs::path& root)
{
    auto dir = open_trash_folder(AT_FDCWD, root, root);
    if (!dir) {
        if (dir.error().empty())
            return 0;
        return std::unexpected(std::move(dir.error()));
    }
    const fs::path files = platform::trash_files_dir(root);
    auto files_dir = open_trash_folder(dir->get(), "files", files);
    if (!files_dir && !files_dir.error().empty())
        return std::unexpected(std::move(files_dir.error()));
    std::uint64_t freed = 0;
    if (files_dir) {
        auto emptied = empty_open_folder(files_dir->get(), files);
        if (!emptied)
            return std::unexpected(std::move(emptied.error()));
        const auto left = list_names_at(files_dir->get());
        if (!left)
            return std::unexpected(std::string(kCannotVerify));
        if (!left->empty())
            return std::unexpected(finder_failure_text(left->size()));
        freed = bytes_freed_by(emptied->entries);
    }
    const fs::path info = platform::trash_info_dir(root);
    auto info_dir = open_trash_folder(dir->get(), "info", info);
    if (!info_dir && !info_dir.error().empty())
        return std::unexpected(std::move(info_dir.error()));
    if (info_dir)
        (void)empty_open_folder(info_dir->get(), info);  // an info file that resists hides nothing
    return freed;
}

// What deleting an entry that is not there any more is.
enum class IfGone { Fail, Skip };

// The deletion of delete_trash_items_checked. An entry gone by the time it is deleted is a
// failure when the caller named it (a path that names nothing deleted nothing), and passed over
// while emptying (gone meanwhile is gone).
std::expected<std::uint64_t, std::string> delete_entries(const std::vector<std::string>& paths, const std::vector<fs::path>& folders,
                                                         IfGone if_gone)
{
    if (paths.empty())
        return 0;
    std::vector<std::pair<fs::path, std::string>> targets;
    for (const std::string& path : paths) {
        auto entry = trash_entry_of(path, folders);
        if (!entry)
            return std::unexpected("Refusing to delete an item outside the Trash: " + core::lossy_utf8(path));
        targets.push_back(std::move(*entry));
    }
    if (auto refusal = folder_refusal(targets))
        return std::unexpected(std::move(*refusal));
    std::vector<MeasuredEntry> entries;
    for (const auto& [folder, name] : targets)
        entries.push_back({folder / name, measure_dir(folder / name)});
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto removed = remove_entry(targets[i].first, targets[i].second);
        if (!removed && (removed.error() != ENOENT || if_gone == IfGone::Fail))
            failures.push_back(core::lossy_utf8(paths[i]) + ": " + os_error_text(removed.error()));
    }
    if (!failures.empty()) {
        std::string joined;
        for (const std::string& f : failures)
            joined += (joined.empty() ? "" : "; ") + f;
        return std::unexpected(fmt::format(
            "Deleted {} item(s), but {} could not be removed: {}. If this persists, grant Brisklane Full Disk Access "
            "in System Settings → Privacy & Security.",
            paths.size() - failures.size(), failures.size(), joined));
    }
    return bytes_freed_by(entries);
}

std::expected<std::uint64_t, std::string> empty_home_trash()
{
    const auto legacy = legacy_trash_dir();
    const auto desktop = home_trash_root();
    if (!legacy || !desktop)
        return std::unexpected(std::string(kNoTrashDir));
    auto desktop_freed = empty_desktop_trash(*desktop);
    auto legacy_freed = empty_legacy_trash(*legacy);
    if (!desktop_freed)
        return desktop_freed;
    if (!legacy_freed)
        return legacy_freed;
    return core::saturating_add(*desktop_freed, *legacy_freed);
}

}  // namespace

void to_json(core::Json& out, const TrashItem& item)
{
    out = core::Json::object();
    out["path"] = core::wire_path(item.path);
    out["name"] = core::wire_path(item.name);
    out["size"] = item.size;
    out["is_dir"] = item.is_dir;
    out["modified"] = item.modified ? core::Json(*item.modified) : core::Json(nullptr);
}

void to_json(core::Json& out, const TrashListing& listing)
{
    out = core::Json::object();
    out["total_size"] = listing.total_size;
    out["item_count"] = listing.item_count;
    out["items"] = core::Json::array();
    for (const TrashItem& item : listing.items)
        out["items"].push_back(core::Json(item));
}

std::vector<fs::path> user_trash_dirs(const std::vector<fs::path>& volume_folders)
{
    std::vector<fs::path> dirs;
    if (auto legacy = legacy_trash_dir())
        dirs.push_back(*legacy);
    if (auto home = home_trash_dir())
        dirs.push_back(*home);
    dirs.insert(dirs.end(), volume_folders.begin(), volume_folders.end());
    return dirs;
}

std::vector<fs::path> own_home_trash_folders(const fs::path& home)
{
    std::vector<fs::path> folders;
    if (const fs::path legacy = home / ".Trash"; is_own_trash_folder(legacy))
        folders.push_back(legacy);
    const fs::path root = platform::home_trash_root(home);
    if (const fs::path files = platform::trash_files_dir(root); is_own_trash_folder(root) && is_own_trash_folder(files))
        folders.push_back(files);
    return folders;
}

TrashListing list_trash_items(const std::vector<fs::path>& folders)
{
    std::vector<MeasuredEntry> entries;
    TrashListing listing;
    for (const fs::path& folder : folders) {
        for (const std::string& name : entry_names(folder).value_or(std::vector<std::string>{})) {
            const fs::path path = folder / name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            MeasuredEntry entry{path, measure_dir(path)};
            const MeasuredItem alone{path.native(), &entry.measure};
            TrashItem item;
            item.path = path.native();
            item.name = name;
            item.size = measure_reclaimable_bytes({&alone, 1}).front();
            item.is_dir = S_ISDIR(st.st_mode);
            if (st.st_mtim.tv_sec >= 0)
                item.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
            listing.items.push_back(std::move(item));
            entries.push_back(std::move(entry));
        }
    }
    std::vector<MeasuredItem> all;
    for (const MeasuredEntry& e : entries)
        all.push_back({e.path.native(), &e.measure});
    listing.total_size = core::saturating_sum(measure_reclaimable_bytes(all));
    listing.item_count = listing.items.size();
    std::stable_sort(listing.items.begin(), listing.items.end(),
                     [](const TrashItem& a, const TrashItem& b) { return a.size > b.size; });
    return listing;
}


DryRunPreview empty_trash_preview(const std::vector<fs::path>& folders)
{
    const TrashListing listing = list_trash_items(folders);
    DryRunPreview preview;
    for (const TrashItem& item : listing.items)
        preview.paths.push_back(item.path);
    preview.total_bytes = listing.total_size;
    preview.warnings.push_back(fmt::format("Permanently delete {} items from Trash", listing.item_count));
    return preview;
}


std::expected<std::uint64_t, std::string> delete_trash_items_checked(const std::vector<std::string>& paths,
                                                                     const std::vector<fs::path>& folders)
{
    return delete_entries(paths, folders, IfGone::Fail);
}

std::expected<std::uint64_t, std::string> empty_trash_all(const std::vector<fs::path>& volumes)
{
    auto home = empty_home_trash();
    std::vector<std::string> volume_entries;
    for (const fs::path& folder : volumes)
        for (const std::string& name : entry_names(folder).value_or(std::vector<std::string>{}))
            volume_entries.push_back((folder / name).string());
    auto volume = delete_entries(volume_entries, volumes, IfGone::Skip);
    if (!home)
        return home;
    if (!volume)
        return volume;
    return core::saturating_add(*home, *volume);
}


core::Json bytes_reclaimed_json(const std::expected<std::uint64_t, std::string>& result)
{
    core::Json outcome = core::Json::object();
    if (result)
        outcome["Ok"] = *result;
    else
        outcome["Err"] = result.error();
    return core::Json{{"bytes_reclaimed", outcome}};
}

core::Json empty_trash(bool dry_run, const std::vector<fs::path>& volume_folders)
{
    if (dry_run)
        return core::Json(empty_trash_preview(user_trash_dirs(volume_folders)));
    return bytes_reclaimed_json(empty_trash_all(volume_folders));
}

std::expected<std::uint64_t, std::string> delete_trash_items(const std::vector<std::string>& paths,
                                                             const std::vector<fs::path>& volume_folders)
{
    return delete_trash_items_checked(paths, user_trash_dirs(volume_folders));
}

}  // namespace brisklane::safety
