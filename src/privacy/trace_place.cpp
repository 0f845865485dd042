#include "privacy/trace_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "privacy/privacy_paths.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// The names between the separators; the root and the empty names of repeated or trailing
// separators left out.
std::vector<std::string> names_of(const fs::path& path)
{
    std::vector<std::string> names;
    for (const fs::path& part : path.relative_path())
        if (!part.empty())
            names.push_back(part.native());
    return names;
}

bool strictly_below_a_sweep_root(const fs::path& path, const fs::path& home, BrowserLayout layout)
{
    const std::size_t depth = names_of(path).size();
    return std::any_of(kAllBrowsers.begin(), kAllBrowsers.end(), [&](Browser browser) {
        const auto roots = browser_sweep_roots(browser, home, layout);
        return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
            return path_lies_within(path, root) && depth > names_of(root).size();
        });
    });
}

TracePlace place_of_failure(int error)
{
    // A file where a folder was expected means the entry cannot exist either.
    return error == ENOENT || error == ENOTDIR ? TracePlace::Missing : TracePlace::Outside;
}

// One folder below `dir`, never through a link.
std::expected<UniqueFd, TracePlace> open_folder_below(int dir, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(place_of_failure(errno));
    if (S_ISLNK(st.st_mode))
        return std::unexpected(TracePlace::Outside);
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(TracePlace::Missing);
    // O_NOFOLLOW too: the folder may have been swapped for a link since it was read.
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errno == ENOENT ? TracePlace::Missing : TracePlace::Outside);
    return fd;
}

}  // namespace

TracePlace place_trace(const fs::path& path, const fs::path& home, BrowserLayout layout)
{
    if (!is_plain_absolute(path) || !home.is_absolute() || !strictly_below_a_sweep_root(path, home, layout))
        return TracePlace::Outside;
    const std::vector<std::string> names = names_of(path);
    const std::size_t home_depth = names_of(home).size();

    UniqueFd dir(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return place_of_failure(errno);
    for (std::size_t i = home_depth; i + 1 < names.size(); ++i) {
        auto below = open_folder_below(dir.get(), names[i]);
        if (!below)
            return below.error();
        dir = std::move(*below);
    }
    struct stat st {};
    if (::fstatat(dir.get(), names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return place_of_failure(errno);
    return TracePlace::Inside;
}

}  // namespace brisklane::privacy
