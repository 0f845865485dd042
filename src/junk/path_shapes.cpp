/*
 * Splits paths into names and tests whether a path keeps a given shape below the home folder.
 * home_for_shape_test supplies the home folder, and holds_as_written_and_resolved then runs one
 * shape twice: on the names as written and, if that holds, on the names with links followed.
 */
#include "junk/path_shapes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/app_paths.h"
#include "safety/path_guard.h"

namespace brisklane::junk {
namespace {

std::optional<std::string> real_path(const std::string& path)
{
    // realpath allocates its result with malloc, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace

Components path_components(std::string_view text)
{
    const auto names = safety::path_components(text);
    return Components(names.begin(), names.end());
}

std::optional<Components> components_below(const Components& path, const Components& prefix)
{
    // The size test must come first, as it keeps std::equal inside path. Whole names are compared,
    // so /home/alice is not below /home/al.
    if (path.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), path.begin()))
        return std::nullopt;
    return Components(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end());
}

Components joined_components(const Components& base, std::string_view relative)
{
    Components out = base;
    for (std::string& part : path_components(relative))
        out.push_back(std::move(part));
    return out;
}

std::optional<std::string> home_for_shape_test(std::string_view path)
{
    auto home = core::home_env();
    if (!home || !path.starts_with('/'))
        return std::nullopt;
    const auto names = safety::path_components(path);
    if (names.empty() || std::ranges::find(names, "..") != names.end())
        return std::nullopt;
    return home;
}

bool holds_as_written_and_resolved(std::string_view path, std::string_view home, const PathShape& shape)
{
    const Components parts = path_components(path);
    if (parts.empty() || !shape(parts, path_components(home)))
        return false;
    const auto real_parent = real_path(std::filesystem::path(std::string(path)).parent_path().native());
    const auto real_home = real_path(std::string(home));
    if (!real_parent || !real_home)
        return false;
    Components real = path_components(*real_parent);
    // The last name is put back unresolved: with Pics linked to Documents, Pics/x is tested as
    // Documents/x, even when x is itself a link.
    real.push_back(parts.back());
    return shape(real, path_components(*real_home));
}

}  // namespace brisklane::junk
