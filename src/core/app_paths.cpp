/*
 * Works out the home folder, the program's own folders below it and the paths a user types with a
 * tilde. home_dir prefers HOME and falls back to the password database, whereas expand_tilde
 * consults HOME alone. own_places picks the macOS or the XDG layout at compile time, and
 * app_data_dir_in takes its data folder from there. The place functions only compose paths and
 * create nothing.
 */
#include "core/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/text.h"
#include "platform/linux_home_folders.h"
#include "platform/os_error.h"

namespace brisklane::core {
namespace {

// A Linux program's folder in each base folder is named after the program, as the desktop's
// own programs do (~/.local/share/gnome-shell, ~/.cache/fontconfig).
constexpr const char* kLinuxFolderName = "brisklane";

// The ordinary join: one '/' between the two unless the left side is empty or already ends
// with one; a right side that starts with '/' stands alone.
std::string join(std::string_view left, std::string_view right)
{
    if (right.starts_with('/') || left.empty())
        return std::string(right);
    std::string out(left);
    if (!out.ends_with('/'))
        out += '/';
    out += right;
    return out;
}

}  // namespace

std::optional<std::string> home_env()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return std::nullopt;
    return std::string(home);
}

std::optional<std::filesystem::path> password_home_dir()
{
    const long reported = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, so 512 bytes is the starting size then.
    std::vector<char> buffer(reported > 0 ? static_cast<std::size_t>(reported) : 512);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small, so it doubles and the call is repeated. Growth stops
    // once the buffer holds 1 MiB or more; an ERANGE at that size ends in nullopt below.
    int rc = 0;
    // A buffer the system called big enough can still be too small for a long entry.
    while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (std::size_t{1} << 20))
        buffer.resize(buffer.size() * 2);
    // getpwuid_r returns 0 with a null `found` when the user has no entry, so both must be tested.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    // pw_dir points into `buffer`, so the path has to copy it before the function returns.
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> home_dir()
{
    auto home = home_env();
    // An empty HOME counts as unset here, although home_env itself returns it as an empty string.
    if (home && !home->empty())
        return std::filesystem::path(*home);
    return password_home_dir();
}

OwnPlaces macos_places(const std::filesystem::path& home)
{
    const auto library = home / "Library";
    // `logs` is the user's Logs folder shared with other programs, so the two log files carry the
    // program's name. `agent_usage` lies outside `data` here, unlike in xdg_places.
    return OwnPlaces{.data = library / "Application Support" / "com.brisklane.app",
                     .logs = library / "Logs",
                     .program_log = library / "Logs" / "com.brisklane.app.log",
                     .scheduled_run_log = library / "Logs" / "com.brisklane.scheduler.log",
                     .agent_usage = library / "Application Support" / "Brisklane" / "agent-usage",
                     .cache = library / "Caches" / "com.brisklane.app"};
}

OwnPlaces xdg_places(const std::filesystem::path& home)
{
    // The base folders depend on the XDG environment as well as on `home`, and it is read again on
    // each call.
    const auto base = platform::xdg_base_folders(home, platform::read_xdg_environment());
    const auto data = base.data / kLinuxFolderName;
    const auto logs = base.state / kLinuxFolderName;
    return OwnPlaces{.data = data,
                     .logs = logs,
                     .program_log = logs / "brisklane.log",
                     .scheduled_run_log = logs / "scheduler.log",
                     .agent_usage = data / "agent-usage",
                     .cache = base.cache / kLinuxFolderName};
}

OwnPlaces own_places(const std::filesystem::path& home)
{
#ifdef __APPLE__
    return macos_places(home);
#else
    return xdg_places(home);
#endif
}

std::filesystem::path app_data_dir_in(const std::filesystem::path& home)
{
    // `home` is used as given: in the macOS layout an empty one yields a path relative to the
    // working folder, so callers must rule that out first.
    return own_places(home).data;
}

std::expected<std::filesystem::path, std::string> app_data_dir()
{
    // The password database can supply the home folder here, so this can succeed where
    // append_action_log, which accepts only HOME, gives up.
    auto home = home_dir();
    if (!home)
        return std::unexpected(std::string(kAppDataDirError));
    return app_data_dir_in(*home);
}

std::filesystem::path expand_tilde(std::string_view text)
{
    if (!text.starts_with('~'))
        return std::filesystem::path(text);
    auto home = home_env();
    // Without HOME the text comes back with its tilde still in place.
    if (!home)
        return std::filesystem::path(text);
    // One slash after the tilde is optional: with HOME=/home/u, both "~/Docs" and "~Docs" give
    // /home/u/Docs, and "~" alone gives /home/u.
    std::string_view rest = text.substr(1);
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    if (rest.empty())
        return std::filesystem::path(*home);
    return std::filesystem::path(join(*home, rest));
}

std::vector<std::filesystem::path> expand_scan_roots(const std::vector<std::string>& texts)
{
    std::vector<std::filesystem::path> roots;
    // Blank texts are dropped; the rest keep their order, and duplicates stay.
    for (const auto& text : texts)
        if (!is_blank(text))
            roots.push_back(expand_tilde(text));
    // No usable text means the whole file system is the root, so the result is never empty.
    if (roots.empty())
        roots.emplace_back("/");
    return roots;
}

std::expected<std::filesystem::path, std::string> current_executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(platform::os_error_text(error.value()));
    return path;
}

}  // namespace brisklane::core
