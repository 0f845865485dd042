/*
 * Combines the configured system folders with the home folder, reading HOME on each call; a
 * missing or non-UTF-8 HOME only shortens the list of application folders instead of failing it.
 */
#include "apps/system_roots.h"

#include "core/app_paths.h"
#include "core/text.h"

namespace brisklane::apps {

std::optional<std::filesystem::path> utf8_home()
{
    auto home = core::home_env();
    if (!home || !core::is_valid_utf8(*home))
        return std::nullopt;
    return std::filesystem::path(*home);
}

std::vector<std::filesystem::path> application_roots(const SystemRoots& roots)
{
    std::vector<std::filesystem::path> folders{roots.applications, roots.system_applications};
    if (auto home = utf8_home())
        folders.push_back(*home / "Applications");
    return folders;
}

}  // namespace brisklane::apps
