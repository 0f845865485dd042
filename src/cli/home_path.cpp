#include "cli/home_path.h"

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

std::string absolute_path_text(std::string_view path)
{
    std::filesystem::path result(path);
    if (result.is_relative()) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        if (error)
            return std::string(path);
        result = current / result;
    }
    return safety::normalize_path(result).string();
}

}  // namespace brisklane::cli
