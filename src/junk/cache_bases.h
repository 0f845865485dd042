#pragma once  // src/junk/cache_bases.h: whether a cache folder's entries may be offered as caches

#include <filesystem>

#include "platform/linux_home_folders.h"
#include "safety/path_guard.h"

namespace brisklane::junk {

// The User Caches rows and the folders an installed application owns are the entries of a cache
// folder, offered one by one and ticked. People point ~/.cache, XDG_CACHE_HOME or
// ~/Library/Caches at a memory volume or another disk, and can point it wrong (at the home, at
// Documents, at "/"): the entries of such a folder are the user's own files, not caches.

// The verdict for the two cache folders one scan reads.
struct CacheBases {
    bool macos = true;  // ~/Library/Caches
    bool linux = true;  // the Linux cache folder ($XDG_CACHE_HOME, else ~/.cache)
};

// Whether the entries of the cache folder `base` may be taken as caches. The folder is resolved
// first (links followed as far as it exists), and its entries are never taken when it resolves
// to the root, to a home folder or above one, to inside or above one of the user's folders
// (every folder of user-dirs.dirs, and Desktop, Documents, Downloads, Music, Pictures, Movies,
// Videos, Public and Templates in the home), or to a place the path guard protects (a protected
// tree, a system location, a standard home folder other than ~/.cache and ~/Library/Caches
// themselves, the Protected Folders list). `guard` is the scan's reading of the guard's context.
// Blocking (resolves the folder and the user's folders).
[[nodiscard]] bool offers_cache_entries(const std::filesystem::path& base, const platform::LinuxHomeFolders& folders,
                                        const safety::GuardContext& guard);

// offers_cache_entries for folders.home/"Library/Caches" and folders.cache. Blocking.
[[nodiscard]] CacheBases judge_cache_bases(const platform::LinuxHomeFolders& folders, const safety::GuardContext& guard);

}  // namespace brisklane::junk
