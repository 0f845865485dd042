#include "cli/home_path.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/app_paths.h"
#include "safety/path_guard.h"

namespace brisklane::cli {

std::string expand_home(std::string_view argument)
{
    const bool alone = argument == "~";
    if (!alone && !argument.starts_with("~/"))
        return std::string(argument);
    const auto home = core::home_dir();
    if (!home)
        return std::string(argument);
    if (alone)
        return home->string();
    return (*home / argument.substr(2)).string();
}

std::expected<std::string, std::string> protected_folder_path(std::string_view argument)
{
    if (!argument.starts_with('~'))
        return absolute_path_text(argument);
    const auto home = core::home_dir();
    if (!home)
        return std::unexpected(std::string("Cannot expand ~: no home folder is known"));
    std::string_view rest = argument.substr(1);
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    return absolute_path_text(rest.empty() ? home->native() : (*home / rest).native());
}

namespace {

// The path as the kernel reads it. Without ".." the lexical normal form names the same entry.
// With one, the kernel follows a link before it and only then steps up ("L/../x" is beside L's
// target, not beside L), so the parent is resolved on disk; the last component is kept as
// written, since a link is moved as the link. A path whose parent does not resolve, or that
// ends in "." or "..", comes back as written: nothing is there, or it names no item.
std::string kernel_path(const std::string& text)
{
    const auto names = safety::path_components(text);
    if (std::find(names.begin(), names.end(), "..") == names.end())
        return safety::normalize_path(text).native();
    std::string trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string last = trimmed.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return text;
    const std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    char resolved[PATH_MAX];
    if (::realpath(parent.c_str(), resolved) == nullptr)
        return text;
    return (std::filesystem::path(resolved) / last).string();
}

}  // namespace

// Texts rather than paths: a delete names every item on the command line, and a path splits
// itself into components each time one is made.
std::string absolute_path_text(std::string_view path)
{
    if (path.starts_with('/'))
        return kernel_path(std::string(path));
    std::error_code error;
    const auto current = std::filesystem::current_path(error);
    if (error)
        return std::string(path);
    std::string joined = current.native();
    if (!joined.ends_with('/'))
        joined += '/';
    joined += path;
    return kernel_path(joined);
}

std::optional<std::string> folder_problem(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "Folder does not exist: " + folder;
    if (!S_ISDIR(st.st_mode))
        return "Not a folder: " + folder;
    return std::nullopt;
}

}  // namespace brisklane::cli
