#pragma once  // src/safety/sizes.h: what removing a file or a tree gives back, and two plain measures

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brisklane::safety {

// One multiply linked regular file met by a walk. Linux device numbers and link counts are wider
// than macOS's, so both are kept as 64-bit numbers.
struct LinkedFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t seen = 1;        // links of this file the walk met
    std::uint64_t link_count = 0;  // the file's link count at the first meeting
    std::uint64_t size = 0;        // private_size, taken once at the first meeting
};

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};
struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept { return std::hash<std::uint64_t>{}(id.inode * 31 + id.device); }
};
using LinkedFiles = std::unordered_map<FileId, LinkedFile, FileIdHash>;

// The hard-link table of one walk, shared by all its workers. Only multiply linked files take
// its lock, so the common case of a walk takes none.
struct HardLinkTable {
    std::mutex mutex;
    LinkedFiles files;
};

struct DirMeasure {
    std::uint64_t total = 0;  // private sizes of the singly linked regular files met (saturating)
    LinkedFiles links;        // the multiply linked regular files met, not in `total`
};

// One element of a list removed together: the path as listed and its measurement, both of
// which the caller owns and keeps (they are only read).
struct MeasuredItem {
    std::string_view path;
    const DirMeasure* measure = nullptr;  // null counts as an empty measurement
};

// Bytes of one file's data that no clone shares. `blocks` is the file's st_blocks (512-byte units),
// the fallback and, on Linux, the measure itself.
[[nodiscard]] std::uint64_t private_size(const std::filesystem::path& path, std::uint64_t blocks);

// Walks the tree at `path` on the data-parallel pool (the calling arena: the global pool unless the
// caller runs inside another). Returns the saturating sum of private sizes of singly linked regular
// files and records every multiply linked regular file in `table`. Symbolic links are never
// followed, neither at the top nor below; unreadable entries and folders count 0. Blocking.
[[nodiscard]] std::uint64_t dir_size_parallel(const std::filesystem::path& path, HardLinkTable& table);

// A fresh table, one dir_size_parallel with it, and the table's contents. Blocking.
[[nodiscard]] DirMeasure measure_dir(const std::filesystem::path& path);

// What measure_dir gives for an entry that is not a folder, from its status `st` (read without
// following a link), without reading it again. No file-system access.
[[nodiscard]] DirMeasure measure_entry(const struct stat& st);

// What removing all listed paths frees, one figure per item in list order: a path listed again or
// inside another listed path gives 0, and a multiply linked file counts once, for the first counted
// item that met it, and only when all its links lie inside counted trees. Paths compare by lexical
// components (letter case counts, ".." is not resolved). No file-system access.
[[nodiscard]] std::vector<std::uint64_t> measure_reclaimable_bytes(std::span<const MeasuredItem> items);

// What removing this one path frees: measure_dir and measure_reclaimable_bytes over the one item.
[[nodiscard]] std::uint64_t path_reclaimable_size(const std::filesystem::path& path);

// Allocated bytes (st_blocks * 512) of everything in the tree that is not a folder, each link
// counted; a symbolic link counts its own blocks. Sequential, blocking; unreadable counts 0.
[[nodiscard]] std::uint64_t allocated_size(const std::filesystem::path& path);

// Logical length in bytes of the entry whose status is `st`: its size for a regular file, else 0.
[[nodiscard]] std::uint64_t apparent_length(const struct stat& st);

// Logical length in bytes of the regular files of the tree; links and special files count 0.
[[nodiscard]] std::uint64_t apparent_size(const std::filesystem::path& path);

}  // namespace brisklane::safety
