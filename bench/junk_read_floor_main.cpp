// The least CPU a walk over the junk scan's folders can take, for bench/junk_vs_du.sh: one thread,
// each folder opened once relative to its parent and listed from its descriptor, one status read
// per regular file (a folder's kind comes from the listing), nothing else: no hard-link table, no
// guard, no rows. Prints the allocated bytes of the regular files below the folders given. It
// recurses, one descriptor per level: fit for the benchmark's shallow home only.
// Usage: junk_read_floor_main FOLDER...
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "storage/walker.h"

namespace {

using brisklane::platform::UniqueFd;
namespace walker = brisklane::storage::walker;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::uint64_t walk(const UniqueFd& dir)
{
    walker::NameList names;
    walker::read_names(dir.get(), names);
    std::uint64_t total = 0;
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const unsigned char type = names.types[i];
        struct stat st {};
        if (type == DT_DIR) {
            folders.push_back(i);
        } else if ((type == DT_REG || type == DT_UNKNOWN) &&
                   ::fstatat(dir.get(), names.c_str(i), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode))
                total += static_cast<std::uint64_t>(st.st_blocks) * 512;
            else if (S_ISDIR(st.st_mode))
                folders.push_back(i);
        }
    }
    for (const std::size_t i : folders)
        if (const UniqueFd child(::openat(dir.get(), names.c_str(i), kOpenFlags)); child)
            total += walk(child);
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t total = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        if (::lstat(argv[i], &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            total += S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
            continue;
        }
        if (const UniqueFd root(::open(argv[i], kOpenFlags)); root)
            total += walk(root);
    }
    std::cout << total << '\n';
    return 0;
}
