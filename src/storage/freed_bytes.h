#pragma once  // src/storage/freed_bytes.h: what removing a list of files gives back, file by file

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisklane::storage {

// One listed file's share of what removing the whole list frees.
struct FreedShare {
    std::optional<std::uint64_t> bytes;  // none: the file's status could not be read
    std::size_t file = 0;  // the first listed path naming the same file (its own index for most)
};

// What removing every one of `paths` (regular files) frees, one share per path in list order.
// A file's data counts as the smaller of its length and its allocated blocks (a sparse file
// gives back only its blocks), once, on the first path that names it, and only when every one
// of its hard links is listed: a file that keeps a name elsewhere frees nothing. A path listed
// twice counts once. Reads each status without following a final link. Blocking.
[[nodiscard]] std::vector<FreedShare> freed_by_removing(std::span<const std::string> paths);

}  // namespace brisklane::storage
