/*
 * Keeps files that this process has open out of a list of paths. files_held_open takes a snapshot
 * of the open descriptors, and drop_held_paths splits the list by asking holds_open_file about
 * each path. A file opened after the snapshot is not noticed.
 */
#include "junk/held_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/file_names.h"
#include "safety/path_guard.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;

bool lies_inside(const fs::path& inner, const fs::path& outer)
{
    const auto in = safety::path_components(inner.native());
    const auto out = safety::path_components(outer.native());
    // Whole components are compared, so "/x/ab/f" is not inside "/x/a". The strict size test
    // excludes the folder itself and keeps std::equal within `in`.
    return in.size() > out.size() && std::equal(out.begin(), out.end(), in.begin());
}

}  // namespace

std::vector<HeldFile> files_held_open(const fs::path& fd_folder)
{
    std::vector<HeldFile> held;
    for (const std::string& name : core::list_names(fd_folder)) {
        const fs::path link = fd_folder / name;
        struct stat st {};
        // stat follows the descriptor's link to the open file itself, wherever it lies now.
        if (::stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::error_code ec;
        // If the link cannot be read, the file is kept with an empty path, as its device and inode
        // still identify it.
        fs::path path = fs::read_symlink(link, ec);
        held.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        ec ? fs::path() : std::move(path)});
    }
    return held;
}

bool holds_open_file(const fs::path& path, const std::vector<HeldFile>& held)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return std::ranges::any_of(held, [&](const HeldFile& file) {
            return file.device == static_cast<std::uint64_t>(st.st_dev) && file.inode == static_cast<std::uint64_t>(st.st_ino);
        });
    if (!S_ISDIR(st.st_mode))
        return false;
    // The kernel reports held paths with links resolved, so the folder must be resolved too or the
    // prefixes would not match.
    const fs::path real = safety::resolve_real_path(path).value_or(path);
    return std::ranges::any_of(held, [&](const HeldFile& file) { return lies_inside(file.path, real); });
}

std::vector<std::string> drop_held_paths(std::vector<std::string>& paths, const std::vector<HeldFile>& held)
{
    std::vector<std::string> dropped;
    if (held.empty())
        return dropped;
    std::vector<std::string> kept;
    // The check runs before push_back moves the string out.
    for (std::string& path : paths)
        (holds_open_file(path, held) ? dropped : kept).push_back(std::move(path));
    paths = std::move(kept);
    return dropped;
}

}  // namespace brisklane::junk
