#pragma once  // src/junk/empty_items.h: zero-byte files and empty folders across the home folder

#include <atomic>
#include <filesystem>
#include <vector>

#include "junk/folder_listings.h"
#include "junk/junk.h"
#include "safety/path_guard.h"

namespace brisklane::junk {

// Whether `path` is never reported as empty: its name is missing or not UTF-8; judged as a file,
// it is "Icon\r"; judged as a folder, it is a standard home folder or a media app folder below
// `home`, has a package extension (app, photoslibrary, ...), or holds Contents/Info.plist.
[[nodiscard]] bool is_empty_scan_excluded(const std::filesystem::path& path, const std::filesystem::path& home,
                                          bool as_folder);

// "empty-items": outside Library, hidden entries, dependency/build/cache folders and packages, the
// zero-byte files and the empty folders (no children, or only empty folders and zero-byte files,
// which the folder's own row then covers) of the home folder. Folders first, then files, each by
// path components. A folder still being examined when `cancel` rises counts as not empty. The
// walk spreads over the global pool and keeps no per-level stack frames or descriptors, so any
// depth is safe; entries whose path is longer than the system's path limit cannot be named for
// cleaning and count as not empty. `user_folders` are the Linux desktop's own folders
// (user-dirs.dirs: Templates, Videos and their translations); one that lies directly in the home
// folder is a standard folder like Desktop: never reported itself, its contents are. The home
// folder and the folders directly in it are read through the scan's `listings` (Downloads and
// Desktop are read by other categories too); paths are judged with the scan's `guard`. Never
// fails. Blocking.
[[nodiscard]] std::vector<JunkItem> scan_empty_items(const std::filesystem::path& home, const FolderListings& listings,
                                                     const safety::GuardContext& guard, const std::atomic<bool>& cancel,
                                                     const std::vector<std::filesystem::path>& user_folders = {});

}  // namespace brisklane::junk
