/*
 * Serves the folders of one scan from memory after a first reading. A path or descriptor is turned
 * into a device and inode, which pick a slot in a shared map; the slot's once flags let one caller
 * read the names and kinds, and full statuses later only if asked for, while other callers wait.
 * Results are references into that map or to constant empty values, so callers must not use them
 * after the FolderListings object is gone.
 */
#include "junk/folder_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/unique_fd.h"
#include "storage/walker.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// The entry's kind from the listing, or from its status where the file system does not say.
void set_kind(ListedEntry& entry, int dir_fd, unsigned char type)
{
    // Some file systems give no kind with the name, so only those entries cost a status read. If
    // it fails, both flags stay false and the entry is still listed.
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.is_directory = type == DT_DIR;
    entry.is_regular = type == DT_REG;
}

platform::UniqueFd open_folder(const fs::path& dir)
{
    return platform::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

const FolderListing& unreadable_folder()
{
    // Static, because callers receive a reference. `complete` is false so that an unreadable
    // folder differs from one read to its end and found empty.
    static const FolderListing listing{.entries = {}, .complete = false};
    return listing;
}

const std::vector<std::optional<struct stat>>& no_statuses()
{
    static const std::vector<std::optional<struct stat>> statuses;
    return statuses;
}

}  // namespace

FolderListing list_folder_at(int dir_fd)
{
    storage::walker::NameList names;
    FolderListing listing;
    listing.complete = storage::walker::read_names(dir_fd, names);
    listing.entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ListedEntry& entry = listing.entries.emplace_back(ListedEntry{.name = std::string(names.name(i))});
        set_kind(entry, dir_fd, names.types[i]);
    }
    return listing;
}

FolderListings::Folder& FolderListings::folder_of(const struct stat& st) const
{
    const std::lock_guard lock(mutex_);
    return folders_[Identity{st.st_dev, st.st_ino}];  // map nodes never move: the reference stays valid
}

FolderListings::Folder* FolderListings::listed(const fs::path& dir) const
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return nullptr;
    Folder& folder = folder_of(st);
    // A failed open is stored like any other result, so the folder is not tried again during this
    // scan.
    std::call_once(folder.list_once, [&] {
        const platform::UniqueFd fd = open_folder(dir);
        folder.listing = fd ? list_folder_at(fd.get()) : unreadable_folder();
    });
    return &folder;
}

const FolderListing& FolderListings::listing(const fs::path& dir) const
{
    const Folder* folder = listed(dir);
    return folder ? folder->listing : unreadable_folder();
}

const FolderListing& FolderListings::listing_at(int dir_fd) const
{
    struct stat st {};
    if (::fstat(dir_fd, &st) != 0)
        return unreadable_folder();
    Folder& folder = folder_of(st);
    std::call_once(folder.list_once, [&] { folder.listing = list_folder_at(dir_fd); });
    return folder.listing;
}

std::vector<std::string> FolderListings::names(const fs::path& dir) const
{
    std::vector<std::string> names;
    for (const ListedEntry& entry : listing(dir).entries)
        names.push_back(entry.name);
    return names;
}

const std::vector<std::optional<struct stat>>& FolderListings::statuses(const fs::path& dir) const
{
    Folder* folder = listed(dir);
    if (!folder)
        return no_statuses();
    // The entries are already fixed here, since listed() has returned. Each entry adds exactly one
    // slot, even on failure, because callers pair the two vectors by index: if the second of three
    // entries has vanished, the slots are status, nothing, status.
    std::call_once(folder->stat_once, [&] {
        const platform::UniqueFd fd = open_folder(dir);
        for (const ListedEntry& entry : folder->listing.entries) {
            struct stat st {};
            if (fd && ::fstatat(fd.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                folder->statuses.emplace_back(st);
            else
                folder->statuses.emplace_back(std::nullopt);
        }
    });
    return folder->statuses;
}

}  // namespace brisklane::junk
