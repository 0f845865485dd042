#include "platform/linux_home_folders.h"

#include "platform/text_lines.h"

#include <array>
#include <cstdlib>
#include <map>
#include <utility>

namespace brisklane::platform {
namespace fs = std::filesystem;
namespace {

// Each macOS location a junk category reads, beside the folder the same program uses on Linux.
// Linux programs put rebuildable data in the cache folder and keep their Chromium-style caches
// (Electron apps, VS Code, the browsers' profiles) inside their configuration folder, where a Mac
// keeps Application Support. Locations with no Linux counterpart (Library/Logs, Xcode, Mail,
// device backups, CocoaPods, the Safari caches) are not listed.
constexpr std::array<LinuxCounterpart, 26> kCounterparts{{
    {"Library/Caches", LinuxBase::Cache, ""},
    {"Library/Application Support", LinuxBase::Config, ""},
    {"Downloads", LinuxBase::Downloads, ""},
    {"Desktop", LinuxBase::Desktop, ""},
    // Browsers
    {"Library/Caches/Google/Chrome", LinuxBase::Cache, "google-chrome"},
    {"Library/Caches/Chromium", LinuxBase::Cache, "chromium"},
    {"Library/Caches/Firefox", LinuxBase::Cache, "mozilla"},
    {"Library/Caches/com.microsoft.edgemac", LinuxBase::Cache, "microsoft-edge"},
    {"Library/Caches/BraveSoftware", LinuxBase::Cache, "BraveSoftware"},
    {"Library/Application Support/Google/Chrome", LinuxBase::Config, "google-chrome"},
    {"Library/Application Support/Chromium", LinuxBase::Config, "chromium"},
    {"Library/Application Support/Microsoft Edge", LinuxBase::Config, "microsoft-edge"},
    {"Library/Application Support/BraveSoftware/Brave-Browser", LinuxBase::Config, "BraveSoftware/Brave-Browser"},
    // Chat applications
    {"Library/Application Support/Slack", LinuxBase::Config, "Slack"},
    {"Library/Application Support/discord", LinuxBase::Config, "discord"},
    {"Library/Application Support/Microsoft/Teams", LinuxBase::Config, "Microsoft/Microsoft Teams"},
    // Developer tools
    {"Library/Caches/Homebrew", LinuxBase::Cache, "Homebrew"},
    {"Library/Caches/go-build", LinuxBase::Cache, "go-build"},
    {"Library/Caches/pip", LinuxBase::Cache, "pip"},
    {"Library/Caches/Yarn", LinuxBase::Cache, "yarn"},
    {"Library/Caches/JetBrains", LinuxBase::Cache, "JetBrains"},
    {"Library/Caches/pipenv", LinuxBase::Cache, "pipenv"},
    {"Library/Caches/node-gyp", LinuxBase::Cache, "node-gyp"},
    {"Library/pnpm/store", LinuxBase::Data, "pnpm/store"},
    {"Library/Application Support/Code", LinuxBase::Config, "Code"},
    {"Library/Application Support/Code - Insiders", LinuxBase::Config, "Code - Insiders"},
}};

// Lexically, with a trailing separator or a "." making no difference.
bool same_folder(const fs::path& a, const fs::path& b)
{
    return (a / "").lexically_normal() == (b / "").lexically_normal();
}

std::optional<std::string> env_value(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// An unset, empty or relative value is invalid under the base-directory rules and is ignored.
fs::path base_or(const std::optional<std::string>& value, fs::path fallback)
{
    if (!value || value->empty() || value->front() != '/')
        return fallback;
    return fs::path(*value);
}

std::vector<fs::path> data_dirs_of(const std::optional<std::string>& value)
{
    std::vector<fs::path> dirs;
    std::string_view rest = value ? std::string_view(*value) : std::string_view();
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view one = rest.substr(0, colon);
        if (!one.empty() && one.front() == '/')
            dirs.emplace_back(one);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

// The key and unquoted value of one user-dirs.dirs line, or nothing when the line is not
// XDG_NAME_DIR="...".
std::optional<std::pair<std::string, std::string>> user_dir_line(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    line.remove_prefix(first);
    const auto open = line.find("=\"");
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = line.substr(0, open);
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR"))
        return std::nullopt;
    line.remove_prefix(open + 2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            return std::pair{std::string(key), std::move(value)};
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        value.push_back(line[i]);
    }
    return std::nullopt;  // no closing quote
}

// Each key's folder; a later line replaces an earlier one, as when the shell sources the file.
// Only the two forms the file allows count, and a folder that is the home itself is switched off.
std::map<std::string, fs::path> user_dirs_of(std::string_view text, const fs::path& home)
{
    std::map<std::string, fs::path> dirs;
    for (std::string_view line : split_lines(text)) {
        auto entry = user_dir_line(line);
        if (!entry)
            continue;
        auto& [key, value] = *entry;
        dirs.erase(key);
        fs::path dir;
        if (value.starts_with("$HOME/"))
            dir = home / value.substr(6);
        else if (value.starts_with('/'))
            dir = fs::path(value);
        if (!dir.empty() && !same_folder(dir, home))
            dirs.emplace(key, std::move(dir));
    }
    return dirs;
}

std::optional<fs::path> found(const std::map<std::string, fs::path>& dirs, const std::string& key)
{
    const auto it = dirs.find(key);
    return it == dirs.end() ? std::nullopt : std::optional<fs::path>(it->second);
}

}  // namespace

XdgEnvironment read_xdg_environment()
{
    return XdgEnvironment{.cache_home = env_value("XDG_CACHE_HOME"),
                          .config_home = env_value("XDG_CONFIG_HOME"),
                          .data_home = env_value("XDG_DATA_HOME"),
                          .data_dirs = env_value("XDG_DATA_DIRS"),
                          .state_home = env_value("XDG_STATE_HOME")};
}

LinuxHomeFolders xdg_base_folders(const fs::path& home, const XdgEnvironment& env)
{
    return LinuxHomeFolders{.home = home,
                            .cache = base_or(env.cache_home, home / ".cache"),
                            .config = base_or(env.config_home, home / ".config"),
                            .data = base_or(env.data_home, home / ".local/share"),
                            .data_dirs = data_dirs_of(env.data_dirs),
                            .state = base_or(env.state_home, home / ".local/state")};
}

fs::path user_dirs_file(const LinuxHomeFolders& folders) { return folders.config / "user-dirs.dirs"; }

void apply_user_dirs(LinuxHomeFolders& folders, std::string_view user_dirs_text)
{
    const auto dirs = user_dirs_of(user_dirs_text, folders.home);
    folders.downloads = found(dirs, "XDG_DOWNLOAD_DIR");
    folders.desktop = found(dirs, "XDG_DESKTOP_DIR");
    folders.user_dirs.clear();
    for (const auto& [key, dir] : dirs)
        folders.user_dirs.push_back(dir);
}

std::span<const LinuxCounterpart> linux_counterparts() { return kCounterparts; }

std::optional<fs::path> linux_counterpart(std::string_view macos_relative, const LinuxHomeFolders& folders)
{
    for (const LinuxCounterpart& row : kCounterparts) {
        if (row.macos != macos_relative)
            continue;
        std::optional<fs::path> base;
        switch (row.base) {
        case LinuxBase::Cache: base = folders.cache; break;
        case LinuxBase::Config: base = folders.config; break;
        case LinuxBase::Data: base = folders.data; break;
        case LinuxBase::Downloads: base = folders.downloads; break;
        case LinuxBase::Desktop: base = folders.desktop; break;
        }
        if (!base)
            return std::nullopt;
        const fs::path linux_path = row.linux_relative.empty() ? *base : *base / row.linux_relative;
        if (same_folder(linux_path, folders.home / row.macos))
            return std::nullopt;
        return linux_path;
    }
    return std::nullopt;
}

}  // namespace brisklane::platform
