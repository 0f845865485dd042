#pragma once  // src/junk/folder_listings.h: the folders one junk scan lists, each read once for all its categories

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisklane::junk {

// One entry of a listed folder. The kind is the entry's own (a symbolic link to a folder is
// neither a folder nor a regular file).
struct ListedEntry {
    std::string name;
    bool is_directory = false;
    bool is_regular = false;
};

// A folder's entries in the order the folder gives them, without "." and "..". `complete` is
// false when reading stopped at an error; the entries read before it are kept.
struct FolderListing {
    std::vector<ListedEntry> entries;
    bool complete = true;
};

// The entries of the folder open at `dir_fd`, read from the descriptor's current position (the
// start, for a folder just opened), which the reading moves to the end. Blocking.
[[nodiscard]] FolderListing list_folder_at(int dir_fd);

// The listings of one junk scan, shared by its category tasks: several categories look at the same
// folders (~/Library/Caches for app discovery, the user caches and the installed-app caches;
// ~/Downloads for old installers, large downloads, old large folders and the empty-items sweep),
// and each such folder is read once. Folders are told apart by their device and inode, so two
// spellings of one folder share a listing. What a scan lists stays as it was first read for the
// whole scan; a new scan makes a new object. Safe to use from any thread; a caller asking for a
// folder that another is reading waits for that reading, which waits for nothing else.
class FolderListings {
public:
    // The listing of `dir`, symbolic links followed to reach it. A folder that cannot be read
    // lists nothing. Blocking on first use of the folder.
    [[nodiscard]] const FolderListing& listing(const std::filesystem::path& dir) const;
    // The same for a folder the caller has just opened itself (without following links, say);
    // `dir_fd` stays the caller's, its position moved to the end when this call read it.
    [[nodiscard]] const FolderListing& listing_at(int dir_fd) const;
    // The entries' names of listing(dir), in its order.
    [[nodiscard]] std::vector<std::string> names(const std::filesystem::path& dir) const;
    // The status of each entry of listing(dir), in its order, symbolic links not followed;
    // nothing for an entry whose status cannot be read. Read once per folder, on first demand.
    [[nodiscard]] const std::vector<std::optional<struct stat>>& statuses(const std::filesystem::path& dir) const;

private:
    struct Folder {
        std::once_flag list_once;
        FolderListing listing;
        std::once_flag stat_once;
        std::vector<std::optional<struct stat>> statuses;
    };
    using Identity = std::pair<dev_t, ino_t>;

    Folder& folder_of(const struct stat& st) const;
    // The folder at `dir` (links followed), listed; null when its status cannot be read.
    Folder* listed(const std::filesystem::path& dir) const;

    // What has been read so far; the queries read the file system only on first use, so they are
    // const for their callers.
    mutable std::mutex mutex_;  // guards the map only; each folder is read under its own once flags
    mutable std::map<Identity, Folder> folders_;
};

}  // namespace brisklane::junk
