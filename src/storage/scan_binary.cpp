/*
 * Encodes a scanned tree in two passes: measure_scan_binary totals the counts, then
 * write_scan_binary puts them in the header and streams records and text through one buffer,
 * handed to the sink whenever it reaches kScanChunkBytes. The writer walks the tree twice in the
 * same breadth-first order, so the names line up with their records. Both passes take names
 * through wire_name, so the measured lengths match what is written as long as the tree does not
 * change in between.
 */
#include "storage/scan_binary.h"

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "core/wire_path.h"

namespace brisklane::storage {
namespace {

static_assert(std::endian::native == std::endian::little, "the form is written as the machine holds its numbers");

// category_list stops at this value, so a category added after Other would be missing from the
// list.
constexpr auto kLastCategory = static_cast<std::uint8_t>(FileCategory::Other);

// Separate bits, combined in one byte: a protected folder is 1 | 4 = 5.
constexpr std::uint8_t kFolder = 1;
constexpr std::uint8_t kInaccessible = 2;
constexpr std::uint8_t kProtected = 4;

std::string category_list()
{
    std::string out;
    for (std::uint8_t c = 0; c <= kLastCategory; ++c) {
        if (c > 0)
            out.push_back('\n');
        out.append(category_name(static_cast<FileCategory>(c)));
    }
    return out;
}

// The type of the argument sets the width of the field, so callers must pass exactly the type the
// layout names.
template <typename T>
void append_raw(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A count that the 32-bit fields cannot carry.
std::expected<std::uint32_t, std::string> narrow(std::size_t count)
{
    if (count > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(std::string("the tree is too large for its binary form"));
    return static_cast<std::uint32_t>(count);
}

// Calls `visit` on every node once, breadth first from the root: the order of the records. Holds
// two levels of the tree at a time, not one pointer per node.
template <typename Visit>
void for_each_breadth_first(const ScanTree& tree, Visit visit)
{
    std::vector<const ScanNode*> level{&tree.root()};
    std::vector<const ScanNode*> next;
    while (!level.empty()) {
        for (const ScanNode* node : level) {
            visit(*node);
            for (const ScanNode& child : node->child_span())
                next.push_back(&child);
        }
        // Swapping keeps both buffers for reuse; the finished level is then cleared to collect the
        // one after.
        level.swap(next);
        next.clear();
    }
}

// Three doubles, three 32-bit fields, two single bytes and two bytes of padding: 24 + 12 + 2 + 2 =
// 40, the fixed record size.
void append_record(std::string& out, const ScanNode& node, std::uint32_t first_child, std::uint32_t name_start)
{
    append_raw(out, static_cast<double>(node.size));
    append_raw(out, static_cast<double>(node.allocation_size));
    // Any negative time becomes exactly -1, the form's mark for none.
    append_raw(out, node.modified < 0 ? -1.0 : static_cast<double>(node.modified));
    append_raw(out, first_child);
    append_raw(out, node.child_count);
    append_raw(out, name_start);
    out.push_back(static_cast<char>(node.category));
    const std::uint8_t flags = (node.is_dir ? kFolder : 0) | (node.inaccessible ? kInaccessible : 0)
        | (node.is_protected ? kProtected : 0);
    out.push_back(static_cast<char>(flags));
    append_raw(out, std::uint16_t{0});
}

void append_header(std::string& out, const ScanTree& tree, const ScanBinaryLayout& layout)
{
    append_raw(out, kScanBinaryMagic);
    append_raw(out, layout.node_count);
    append_raw(out, static_cast<double>(tree.cloud_skipped_bytes));
    append_raw(out, static_cast<double>(tree.cloud_skipped_files));
    append_raw(out, std::uint32_t{tree.fda_skipped ? 1u : 0u});
    append_raw(out, layout.text_bytes);
    append_raw(out, layout.root_path_units);
    append_raw(out, layout.category_units);
    append_raw(out, layout.name_units);
    // Pads the header from 44 to 48 bytes, so the doubles of every record start at a multiple of
    // 8.
    append_raw(out, std::uint32_t{0});
}

void flush_when_full(std::string& out, const JsonChunkSink& sink)
{
    if (out.size() < kScanChunkBytes)
        return;
    sink(out);
    out.clear();
}

}  // namespace

std::size_t utf16_units(std::string_view utf8) noexcept
{
    // Continuation bytes add nothing: "é" (C3 A9) counts 1, while a four-byte character starting
    // with F0 counts 1 + 1 = 2.
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units;  // the first byte of a character
        if (byte >= 0xF0)
            ++units;  // four bytes make a character beyond the first plane: a surrogate pair
    }
    return units;
}

std::expected<ScanBinaryLayout, std::string> measure_scan_binary(const ScanTree& tree)
{
    const std::string root_path = core::wire_path(tree.root_path());
    const std::string categories = category_list();
    std::size_t nodes = 0;
    std::size_t name_bytes = 0;
    std::size_t name_units = 0;
    std::string scratch;
    // A plain stack will do here, because the sums do not depend on the order of the visits.
    std::vector<const ScanNode*> pending{&tree.root()};
    while (!pending.empty()) {
        const ScanNode* node = pending.back();
        pending.pop_back();
        const std::string_view name = wire_name(node->name_bytes(), scratch);
        ++nodes;
        name_bytes += name.size();
        name_units += utf16_units(name);
        for (const ScanNode& child : node->child_span())
            pending.push_back(&child);
    }
    const auto node_count = narrow(nodes);
    const auto text_bytes = narrow(root_path.size() + categories.size() + name_bytes);
    const auto units = narrow(name_units);
    if (!node_count || !text_bytes || !units)
        return std::unexpected(std::string("the tree is too large for its binary form"));
    // The two unchecked casts cannot overflow: text never has more UTF-16 units than UTF-8 bytes,
    // and the byte total that includes both texts has already fitted.
    return ScanBinaryLayout{
        .node_count = *node_count,
        .text_bytes = *text_bytes,
        .root_path_units = static_cast<std::uint32_t>(utf16_units(root_path)),
        .category_units = static_cast<std::uint32_t>(utf16_units(categories)),
        .name_units = *units,
    };
}

void write_scan_binary(const ScanTree& tree, const ScanBinaryLayout& layout, const JsonChunkSink& sink)
{
    std::string out;
    // The extra record leaves room for the one that takes the buffer past the limit before it is
    // flushed.
    out.reserve(kScanChunkBytes + kScanBinaryRecordBytes);
    append_header(out, tree, layout);
    // Children follow in the order their parents came, so each folder's first child is the
    // record after all the children of the records before it.
    std::uint32_t next_child = 1;
    // Counted from the first name, not from the start of the text, which opens with the root path
    // and the categories.
    std::uint32_t name_start = 0;
    std::string scratch;
    for_each_breadth_first(tree, [&](const ScanNode& node) {
        // With a root of three children, the root gets 1 and its first child gets 4. A node
        // without children gets the running value too, so only its child count of 0 tells.
        append_record(out, node, next_child, name_start);
        next_child += node.child_count;
        name_start += static_cast<std::uint32_t>(utf16_units(wire_name(node.name_bytes(), scratch)));
        flush_when_full(out, sink);
    });
    // Records still in the buffer go out in the same piece as the start of the text.
    out.append(core::wire_path(tree.root_path()));
    out.append(category_list());
    for_each_breadth_first(tree, [&](const ScanNode& node) {
        out.append(wire_name(node.name_bytes(), scratch));
        flush_when_full(out, sink);
    });
    // Hands on whatever is left below the limit, which may be nothing.
    sink(out);
}

}  // namespace brisklane::storage
