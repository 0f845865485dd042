/*
 * Measures what deleting a list of files gives back: one lstat per path, then a single call to
 * measure_reclaimable_bytes over the whole list. A file with one name goes in as a plain total, a
 * file with several hard links as a link record keyed by device and inode. The vectors run in step
 * by list index, and `items` points into `measures`, which is sized up front and must not grow.
 */
#include "storage/freed_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "core/byte_sum.h"
#include "safety/sizes.h"

namespace brisklane::storage {

// The counting of links is the clean engine's own (measure_reclaimable_bytes), so a list and
// the clean that removes it give one figure.
std::vector<FreedShare> freed_by_removing(std::span<const std::string> paths)
{
    std::vector<FreedShare> shares(paths.size());
    std::vector<safety::DirMeasure> measures(paths.size());
    std::vector<safety::MeasuredItem> items;
    items.reserve(paths.size());
    std::unordered_map<safety::FileId, std::size_t, safety::FileIdHash> first_naming;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        shares[i].file = i;
        struct stat st {};
        const bool read = ::lstat(paths[i].c_str(), &st) == 0;
        if (read) {
            // st_blocks counts 512-byte units, whatever the file system's block size.
            const std::uint64_t data = std::min(static_cast<std::uint64_t>(st.st_size),
                                                core::saturating_mul(static_cast<std::uint64_t>(st.st_blocks), 512));
            if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
                const safety::FileId id{st.st_dev, st.st_ino};
                measures[i].links.emplace(id, safety::LinkedFile{.device = id.device, .inode = id.inode, .seen = 1,
                                                                 .link_count = st.st_nlink, .size = data});
                // try_emplace keeps the index already stored, so two names of one inode at indexes
                // 2 and 5 both get 2.
                shares[i].file = first_naming.try_emplace(id, i).first->second;
            } else {
                measures[i].total = data;
            }
        }
        items.push_back(safety::MeasuredItem{.path = paths[i], .measure = read ? &measures[i] : nullptr});
    }
    const std::vector<std::uint64_t> figures = safety::measure_reclaimable_bytes(items);
    // A null measure marks a failed lstat: `bytes` then stays empty instead of showing a figure.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (items[i].measure != nullptr)
            shares[i].bytes = figures[i];
    return shares;
}

}  // namespace brisklane::storage
