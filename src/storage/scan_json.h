#pragma once  // src/storage/scan_json.h: a scanned tree as compact JSON, written as a stream

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "storage/scanner.h"

namespace brisklane::storage {

// The size of the pieces a tree's reply is handed on in, JSON or binary: large enough that the
// receiver's work per piece does not count, small enough that no reply is held whole.
inline constexpr std::size_t kScanChunkBytes = 64 * 1024;

// Receives the text in pieces of a few tens of kilobytes.
using JsonChunkSink = std::function<void(std::string_view)>;

// Writes the tree as one compact JSON object per node, keys in the record's order ("path",
// "name", "size", "allocation_size", "is_dir", "modified", "category", "inaccessible",
// "fda_skipped", "cloud_skipped_bytes", "cloud_skipped_files", "protected" only when true,
// "children": null for a non-folder, else an array). Paths and names are written in their wire
// form (core/wire_path.h), so a name that is not UTF-8 is listed like any other. The text is
// produced without recursion and without building the document in memory. Does not fail.
void write_scan_json(const ScanTree& tree, const JsonChunkSink& sink);

// The length of that text, counted without writing it, in time linear in the nodes and their
// names (the text itself spells out every node's path, so a deep chain's grows with the square
// of its depth).
[[nodiscard]] std::size_t scan_json_size(const ScanTree& tree);

// The same text as one string, allocated once at its final length (the tree is written twice:
// once to measure, once to fill).
[[nodiscard]] std::string scan_json_text(const ScanTree& tree);

// The wire form of a name (core/wire_path.h) without a copy for the common name that is its own
// wire form: `raw` itself, or the escaped text held in `scratch` (valid until `scratch` changes).
[[nodiscard]] std::string_view wire_name(std::string_view raw, std::string& scratch);

// `text` as a JSON string literal, escaped exactly as our JSON library writes it.
void append_json_string(std::string& out, std::string_view text);

}  // namespace brisklane::storage
