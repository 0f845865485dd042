/*
 * Orders junk items by size and recognises Trash folder names from their spelling alone.
 */
#include "junk/name_rules.h"

#include <algorithm>

namespace brisklane::junk {

void sort_by_size(std::vector<JunkItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const JunkItem& a, const JunkItem& b) { return a.size > b.size; });
}

bool is_trash_folder_name(std::string_view name)
{
    constexpr std::string_view kTrash = ".Trash";
    if (!name.starts_with(kTrash))
        return false;
    const std::string_view rest = name.substr(kTrash.size());
    if (rest.empty())
        return true;
    // Safe to drop one character, as rest is not empty here: ".Trash-501" leaves "501", while
    // ".Trash-" leaves nothing and is refused.
    const std::string_view uid = rest.substr(1);
    return rest.front() == '-' && !uid.empty() && std::ranges::all_of(uid, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace brisklane::junk
