/*
 * Decides which profile folder under a Firefox data folder to use. find_firefox_profile reads the
 * two list files, chosen_profile_path picks a path from their text, and a scan of the Profiles
 * folder is the fallback. The parsed sections hold views into the file text instead of copies, so
 * that text must stay alive until the chosen path has been joined to the root.
 */
#include "privacy/firefox_profile.h"

#include <string>
#include <system_error>
#include <vector>

#include "core/file_read.h"
#include "core/text.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

// The two keys that matter of one section; the last line of each wins.
struct IniSection {
    std::string_view name;  // between the brackets; empty for lines before any section
    std::optional<std::string_view> path;
    std::optional<std::string_view> default_value;
};

std::vector<IniSection> read_sections(std::string_view text)
{
    // Starts with one unnamed section so that back() is valid for key lines that come before any
    // header.
    std::vector<IniSection> sections(1);
    for (std::string_view raw : core::split_lines(text)) {
        const std::string_view line = core::trim_white_space(raw);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // For "[Profile0]" the bracket closes at index 9, so 8 characters from index 1 give
            // "Profile0". Without a closing bracket the rest of the line is the name.
            sections.push_back({line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)});
        } else if (line.starts_with("Path=")) {
            sections.back().path = core::trim_white_space(line.substr(5));
        } else if (line.starts_with("Default=")) {
            sections.back().default_value = core::trim_white_space(line.substr(8));
        }
    }
    return sections;
}

bool is_install_section(const IniSection& section) { return section.name.starts_with("Install"); }

// An empty "Default=" is passed over and the search goes on with the next section. The flag is
// true for profiles.ini, where other sections use the same key as a mark, and false for
// installs.ini, where any section counts.
std::optional<std::string_view> first_install_default(const std::vector<IniSection>& sections, bool install_sections_only)
{
    for (const IniSection& section : sections)
        if ((!install_sections_only || is_install_section(section)) && section.default_value && !section.default_value->empty())
            return section.default_value;
    return std::nullopt;
}

std::optional<fs::path> first_default_folder(const fs::path& profiles)
{
    std::error_code ec;
    fs::directory_iterator it(profiles, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code type_ec;
        if (name.find(".default") != std::string::npos && fs::is_directory(it->path(), type_ec))
            return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> chosen_profile_path(std::string_view profiles_ini, std::string_view installs_ini)
{
    const std::vector<IniSection> profiles = read_sections(profiles_ini);
    if (auto installed = first_install_default(profiles, true))
        return installed;
    // The section list is a temporary, but the returned view points into installs_ini itself and
    // stays valid after the list is gone.
    if (auto installed = first_install_default(read_sections(installs_ini), false))
        return installed;
    std::optional<std::string_view> marked;
    std::optional<std::string_view> first_dot_default;
    for (const IniSection& section : profiles) {
        if (!section.path || is_install_section(section))
            continue;
        // Overwritten on each match, so the last marked section wins, whereas first_dot_default is
        // set once and keeps the first.
        if (section.default_value == "1")
            marked = section.path;
        if (!first_dot_default && section.path->find(".default") != std::string_view::npos)
            first_dot_default = section.path;
    }
    return marked ? marked : first_dot_default;
}

std::optional<fs::path> find_firefox_profile(const fs::path& firefox_root)
{
    const auto profiles = core::read_outside_file(firefox_root / "profiles.ini");
    if (profiles) {
        // Consulted only when profiles.ini was readable; if it cannot be read itself, it counts as
        // empty text.
        const auto installs = core::read_outside_file(firefox_root / "installs.ini");
        // The chosen path is returned without checking that it exists; the folder scan below runs
        // only when no path was chosen.
        if (const auto chosen = chosen_profile_path(*profiles, installs ? std::string_view(*installs) : std::string_view()))
            return firefox_root / *chosen;
    }
    return first_default_folder(firefox_root / "Profiles");
}

}  // namespace brisklane::privacy
