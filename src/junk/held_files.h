#pragma once  // src/junk/held_files.h: the files this process holds open, which no junk clean takes

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brisklane::junk {

// One regular file open in this process.
struct HeldFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::filesystem::path path;  // where the kernel says it lies (" (deleted)" appended once removed)
};

// The regular files behind the descriptors listed in `fd_folder` (`/proc/self/fd` on Linux),
// each once per descriptor; descriptors of folders, pipes and sockets are left out, and so is
// one closed while the folder is read. Empty where the folder cannot be read. Blocking.
[[nodiscard]] std::vector<HeldFile> files_held_open(const std::filesystem::path& fd_folder = "/proc/self/fd");

// Whether the item at `path` is one of `held` (the same device and inode, a final link not
// followed) or a folder that holds one (a held file's path lies inside `path` once the folders
// leading to `path` are resolved). A missing item holds nothing. Blocking.
[[nodiscard]] bool holds_open_file(const std::filesystem::path& path, const std::vector<HeldFile>& held);

// Removes from `paths` every path holds_open_file finds in `held`, keeping the order of the
// others; gives the removed paths in their order. Blocking.
std::vector<std::string> drop_held_paths(std::vector<std::string>& paths, const std::vector<HeldFile>& held);

}  // namespace brisklane::junk
