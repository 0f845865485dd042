/*
 * Splits file names at their last dot, orders paths, and looks up or lists what is on disk, with
 * failures folded into plain results instead of errors.
 */
#include "core/file_names.h"

#include <system_error>

#include <sys/stat.h>

namespace brisklane::core {
namespace fs = std::filesystem;

std::optional<std::string_view> name_extension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

// Uses the same dot test as name_extension, so the two agree: "a.tar.gz" gives "a.tar" and "gz",
// and ".dmg" stays whole.
std::string_view name_stem(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

bool path_less(const fs::path& a, const fs::path& b)
{
    // path::compare orders by components, each compared as native strings (bytes on Linux).
    return a.compare(b) < 0;
}

bool path_exists(const fs::path& path) noexcept
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_names(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // Both the constructor and increment report through ec, so a failing folder ends the loop
    // instead of throwing.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().native());
    return names;
}

}  // namespace brisklane::core
