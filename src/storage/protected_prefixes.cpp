/*
 * Splits each protected path into folded components once, then matches a walk against them level
 * by level. seed_root must run before entry_protected: it records how many components the root has
 * and picks the first candidates, which each folder then narrows for its children.
 */
#include "storage/protected_prefixes.h"

#include <algorithm>

#include "safety/path_guard.h"
#include "storage/file_category.h"

namespace brisklane::storage {

ProtectedPrefixes::ProtectedPrefixes(const std::vector<std::string>& entries)
{
    // An entry without components would match every root in seed_root and protect it.
    for (const std::string& entry : entries)
        if (!entry.empty())
            entries_.push_back(folded_components(entry));
}

bool ProtectedPrefixes::seed_root(std::string_view root_path, Candidates& candidates)
{
    const std::vector<std::string> components = folded_components(root_path);
    root_components_ = components.size();
    bool root_protected = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        const std::size_t common = std::min(entry.size(), components.size());
        // For root [a, b], entry [a] protects the root, [a, b, c] becomes a candidate and [x] is
        // dropped.
        if (!std::equal(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(common), components.begin()))
            continue;
        if (entry.size() <= components.size())
            root_protected = true;
        else
            candidates.push_back(static_cast<std::uint16_t>(i));
    }
    return root_protected;
}

bool ProtectedPrefixes::entry_protected(const Candidates& candidates, std::uint32_t depth, std::string_view name,
    Candidates& next) const
{
    next.clear();
    if (candidates.empty())
        return false;
    const std::string folded = safety::fold_case_nfc(name);
    // Stays within each candidate, since an entry that ends at this level is a hit and is not
    // passed on.
    const std::size_t at = root_components_ + depth;
    bool hit = false;
    for (const std::uint16_t c : candidates) {
        const auto& entry = entries_[c];
        if (entry[at] != folded)
            continue;
        if (entry.size() == at + 1)
            hit = true;
        else
            next.push_back(c);
    }
    return hit;
}

}  // namespace brisklane::storage
