#pragma once  // src/duplicates/same_file.h: one entry per file, however many paths reach it

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace brisklane::duplicates {

// Removes every entry whose file (`device`, `inode`) an earlier entry already names, keeping the
// first, and gives the count removed. Hard links, a bind mount or an overlay, and a root reached
// twice all show one file under several paths; grouped with itself, that file would be offered
// as its own copy, and removing the "copy" removes the only one. `Entry` is any record with
// `device` and `inode` members.
template <class Entry>
std::size_t keep_one_path_per_file(std::vector<Entry>& entries)
{
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    return std::erase_if(entries, [&seen](const Entry& e) { return !seen.emplace(e.device, e.inode).second; });
}

}  // namespace brisklane::duplicates
