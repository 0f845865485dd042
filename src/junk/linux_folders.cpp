/*
 * Locates the home's Linux folders and words them for junk rows. The lookups read the environment,
 * one file and folder statuses, while the wording helpers compare and cut text without resolving
 * links.
 */
#include "junk/linux_folders.h"

#include <system_error>

#include "core/file_read.h"
#include "core/text.h"

namespace brisklane::junk {
namespace fs = std::filesystem;

platform::LinuxHomeFolders read_linux_home_folders(const fs::path& home)
{
    // The base folders come first because user_dirs_file finds its file through them.
    platform::LinuxHomeFolders folders = platform::xdg_base_folders(home, platform::read_xdg_environment());
    // user-dirs.dirs is the user's own file: read as outside input, capped and never waited on.
    const auto text = core::read_outside_file_if_exists(platform::user_dirs_file(folders));
    if (text && *text)
        platform::apply_user_dirs(folders, **text);
    return folders;
}

std::optional<fs::path> existing_counterpart(std::string_view macos_relative, const platform::LinuxHomeFolders& folders)
{
    auto path = platform::linux_counterpart(macos_relative, folders);
    std::error_code ec;
    if (!path || !fs::is_directory(*path, ec))
        return std::nullopt;
    return path;
}

std::string shown_folder(const fs::path& path, const fs::path& home)
{
    const fs::path relative = path.lexically_normal().lexically_relative(home.lexically_normal());
    if (relative == ".")
        return "~";
    // With home /home/me, /home/me/.cache/pip leaves ".cache/pip"; /srv/x leaves "../../srv/x" and
    // is shown whole.
    if (!home.empty() && !relative.empty() && *relative.begin() != "..")
        return core::lossy_utf8("~/" + relative.native());
    return core::path_text(path);
}

std::string described_in(std::string_view description, std::string_view shown)
{
    // A dash wins over an earlier bracket: "Caches (HTTP) — rebuilt" becomes "Caches (HTTP) in ~/x
    // — rebuilt".
    std::size_t at = description.find(" \u2014 ");
    if (at == std::string_view::npos)
        at = description.find(" (");
    if (at == std::string_view::npos)
        at = description.size();
    return std::string(description.substr(0, at)) + " in " + std::string(shown) + std::string(description.substr(at));
}

}  // namespace brisklane::junk
