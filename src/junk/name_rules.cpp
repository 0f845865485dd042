#include "junk/name_rules.h"

#include <algorithm>

namespace brisklane::junk {

void sort_by_size(std::vector<JunkItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const JunkItem& a, const JunkItem& b) { return a.size > b.size; });
}

}  // namespace brisklane::junk
