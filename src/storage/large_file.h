#pragma once  // src/storage/large_file.h: one file of the large-and-old-files list, shared with the storage insights

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace brisklane::storage {

struct LargeFile {
    std::string path;       // the exact bytes the collector found; removal acts on these
    std::string name;       // the last component as bytes; the whole path when there is none
    std::uint64_t size = 0; // bytes
    std::string extension;  // after the last "." of the name, ASCII lower case; empty for none, a leading-only "." and ".."
    std::optional<std::int64_t> modified;  // whole seconds since 1970; none when unknown
    std::uint64_t age_days = 0;            // whole days from `modified` to the collection's end; 0 when unknown or in the future
};

// Keys in declared order, the path and the name in their wire form (core/wire_path.h), so the
// page sends back exactly the bytes to remove; `modified` null when unknown; then `removable`,
// always true: every listed file can be removed, whatever bytes its name holds.
void to_json(core::Json& out, const LargeFile& file);

// The record of one collected file: name and extension from the path, the age against `now_unix`
// (whole seconds since 1970).
[[nodiscard]] LargeFile make_large_file(std::string path, std::uint64_t size, std::optional<std::int64_t> modified,
                                        std::int64_t now_unix);

// The extension as the record holds it (see LargeFile::extension).
[[nodiscard]] std::string large_file_extension(std::string_view name);

// Whole days (86,400 s each) from `modified` to `now_unix`; 0 when unknown or later than now.
[[nodiscard]] std::uint64_t age_in_days(std::optional<std::int64_t> modified, std::int64_t now_unix) noexcept;

// The rows sized by what removing all of them frees (freed_by_removing), in their order, keeping
// the rows of each file that frees at least `min_bytes`. So every sum over the rows counts a
// file once: the first row naming a hard-linked file carries its bytes and its further names
// show 0 (they are kept with it: removing only some names frees nothing), a file that keeps a
// name outside the rows frees nothing, and a sparse file counts its allocated blocks. A row
// whose status cannot be read keeps its size. Blocking.
[[nodiscard]] std::vector<LargeFile> size_by_freed_bytes(std::vector<LargeFile> rows, std::uint64_t min_bytes);

// The list as a JSON array of records (see to_json): one name that is not UTF-8 never fails it.
[[nodiscard]] core::Json large_files_json(const std::vector<LargeFile>& files);

}  // namespace brisklane::storage
