#include "privacy/firefox_profile.h"

#include <string>
#include <system_error>

#include "core/file_read.h"
#include "core/text.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

struct IniChoice {
    std::optional<std::string_view> path;  // of the section being read
    bool is_default = false;
    std::optional<std::string_view> default_path;
    std::optional<std::string_view> first_dot_default;

    void close_section()
    {
        if (path) {
            if (is_default)
                default_path = path;
            if (!first_dot_default && path->find(".default") != std::string_view::npos)
                first_dot_default = path;
        }
        path.reset();
        is_default = false;
    }
};

std::optional<fs::path> first_default_folder(const fs::path& profiles)
{
    std::error_code ec;
    fs::directory_iterator it(profiles, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code type_ec;
        if (core::is_valid_utf8(name) && name.find(".default") != std::string::npos && fs::is_directory(it->path(), type_ec))
            return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> chosen_profile_path(std::string_view profiles_ini)
{
    IniChoice choice;
    for (std::string_view raw : core::split_lines(profiles_ini)) {
        const std::string_view line = core::trim_white_space(raw);
        if (line.empty())
            continue;
        if (line.front() == '[')
            choice.close_section();
        else if (line.starts_with("Path="))
            choice.path = core::trim_white_space(line.substr(5));
        else if (line.starts_with("Default="))
            choice.is_default = core::trim_white_space(line.substr(8)) == "1";
    }
    choice.close_section();
    return choice.default_path ? choice.default_path : choice.first_dot_default;
}

std::optional<fs::path> find_firefox_profile(const fs::path& firefox_root)
{
    const auto text = core::read_outside_file(firefox_root / "profiles.ini");
    if (text && core::is_valid_utf8(*text))
        if (const auto chosen = chosen_profile_path(*text))
            return firefox_root / *chosen;
    return first_default_folder(firefox_root / "Profiles");
}

}  // namespace brisklane::privacy
