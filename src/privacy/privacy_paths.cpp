/*
 * Helpers that total, filter and convert lists of paths and join messages. Each works on its
 * arguments alone, and only drop_guarded_paths changes what it is given.
 */
#include "privacy/privacy_paths.h"

#include <algorithm>

#include "core/byte_sum.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"

namespace brisklane::privacy {

std::uint64_t separate_sizes(const std::vector<std::filesystem::path>& paths)
{
    std::uint64_t total = 0;
    for (const auto& path : paths)
        total = core::saturating_add(total, safety::path_reclaimable_size(path));
    return total;
}

bool drop_guarded_paths(std::vector<std::filesystem::path>& paths)
{
    // A value from check_safe_path is a refusal, so the paths without one stay, in their order.
    return std::erase_if(paths, [](const std::filesystem::path& path) { return safety::check_safe_path(path).has_value(); })
           > 0;
}

bool is_plain_absolute(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        return false;
    // Whole components are compared, so a name such as "..cache" passes. The disk is not
    // consulted.
    return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == "." || part == ".."; });
}

std::string join_messages(const std::vector<std::string>& messages)
{
    std::string joined;
    for (const std::string& message : messages) {
        // Tests the text so far, not the position: "" then "a" gives "a", while "a" then "" gives
        // "a; ".
        if (!joined.empty())
            joined += "; ";
        joined += message;
    }
    return joined;
}

std::vector<std::string> wire_paths(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths)
        texts.push_back(core::wire_path(path));
    return texts;
}

}  // namespace brisklane::privacy
