#pragma once  // src/storage/scan_binary.h: a scanned tree as fixed-size records and one text, for our own page

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "storage/scan_json.h"
#include "storage/scanner.h"

namespace brisklane::storage {

// The media type our page recognises the form by.
inline constexpr std::string_view kScanBinaryMediaType = "application/x-brisklane-scan-tree";

// The same value as the JSON text of write_scan_json, in a form the page reads without parsing:
// it makes objects only for the nodes a view touches. All numbers little-endian.
//
//   header, 48 bytes:  u32 magic "BLT1" | u32 node count | f64 cloud_skipped_bytes |
//                      f64 cloud_skipped_files | u32 flags (1: fda_skipped) | u32 text bytes |
//                      u32 root path units | u32 category list units | u32 name units | u32 0
//   node records, 40 bytes each, breadth first from the root, so a folder's children are
//   consecutive records in their listed order:
//                      f64 size | f64 allocation_size | f64 modified (-1: none) |
//                      u32 first child's record | u32 child count | u32 name start |
//                      u8 category | u8 flags (1: folder, 2: inaccessible, 4: protected) | u16 0
//   text, UTF-8:       the root's path, the category names in their order joined by '\n', then
//                      every node's name in record order, nothing between them. The path and
//                      the names are in their wire form (core/wire_path.h), as in the JSON text,
//                      so a name that is not UTF-8 arrives escaped and is valid text all the same.
//
// "Units" and "name start" count UTF-16 code units, so the page decodes the text once and takes
// each name as a slice of it: name i runs from its start to the next record's (the last one's to
// the name units). Paths are not stored: a child's path is its parent's joined with its name
// (append_path_component). Sizes travel as doubles, which is what a page's JSON reader makes of
// the numbers too.
inline constexpr std::uint32_t kScanBinaryMagic = 0x31544C42;  // "BLT1" read as little-endian
inline constexpr std::size_t kScanBinaryHeaderBytes = 48;
inline constexpr std::size_t kScanBinaryRecordBytes = 40;

// The counts the header carries, found by measuring a tree.
struct ScanBinaryLayout {
    std::uint32_t node_count = 0;
    std::uint32_t text_bytes = 0;
    std::uint32_t root_path_units = 0;
    std::uint32_t category_units = 0;
    std::uint32_t name_units = 0;

    [[nodiscard]] std::size_t size_bytes() const
    {
        return kScanBinaryHeaderBytes + std::size_t{node_count} * kScanBinaryRecordBytes + text_bytes;
    }
};

// Measures the tree without writing it. Fails only when a count does not fit the form's 32-bit
// fields (a tree of billions of nodes or names), which only this form cannot carry.
[[nodiscard]] std::expected<ScanBinaryLayout, std::string> measure_scan_binary(const ScanTree& tree);

// Writes exactly layout.size_bytes() bytes in pieces of about 64 KiB. `layout` must be what
// measure_scan_binary gave for this tree, so the write cannot fail. Holds a pointer per node of
// the widest two levels of the tree while it writes.
void write_scan_binary(const ScanTree& tree, const ScanBinaryLayout& layout, const JsonChunkSink& sink);

// The number of UTF-16 code units of valid UTF-8 text.
[[nodiscard]] std::size_t utf16_units(std::string_view utf8) noexcept;

}  // namespace brisklane::storage
