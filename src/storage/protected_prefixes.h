#pragma once  // src/storage/protected_prefixes.h: the user's protected folders tested along a walk

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::storage {

// The protected folders as folded components, matched one level at a time. A folder carries the
// entries its own path is still a prefix of (`Candidates`), so below every folder that leads to
// no protected entry nothing is folded or compared at all: the result equals path_starts_with_any
// on every full path, at a cost only on the few paths towards a protected folder.
class ProtectedPrefixes {
public:
    using Candidates = std::vector<std::uint16_t>;

    explicit ProtectedPrefixes(const std::vector<std::string>& entries);

    // Sets the walk's root: true when the root itself is protected; else `candidates` receives the
    // entries below it.
    bool seed_root(std::string_view root_path, Candidates& candidates);

    // Whether the entry `name` of a folder at `depth` (the root is 0) holding `candidates` is
    // protected; `next` receives the entries it leads towards.
    bool entry_protected(const Candidates& candidates, std::uint32_t depth, std::string_view name, Candidates& next) const;

private:
    std::vector<std::vector<std::string>> entries_;
    std::size_t root_components_ = 0;
};

}  // namespace brisklane::storage
