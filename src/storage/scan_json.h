#pragma once  // src/storage/scan_json.h: a scanned tree as compact JSON, written as a stream

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "storage/scanner.h"

namespace brisklane::storage {

// The error of a reply whose paths cannot be written as JSON text.
inline constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";

// Receives the text in pieces of a few tens of kilobytes.
using JsonChunkSink = std::function<void(std::string_view)>;

// Writes the tree as one compact JSON object per node, keys in the record's order ("path",
// "name", "size", "allocation_size", "is_dir", "modified", "category", "inaccessible",
// "fda_skipped", "cloud_skipped_bytes", "cloud_skipped_files", "protected" only when true,
// "children": null for a non-folder, else an array). The text is produced without recursion and
// without building the document in memory. Fails with kInvalidUtf8Path when some path is not valid
// UTF-8; the sink may then have received part of the text, which the caller must discard.
[[nodiscard]] std::expected<void, std::string> write_scan_json(const ScanTree& tree, const JsonChunkSink& sink);

// The length of that text, found by writing it to nowhere; fails as write_scan_json does, so a
// tree that measures can be written whole afterwards.
[[nodiscard]] std::expected<std::size_t, std::string> scan_json_size(const ScanTree& tree);

// The same text as one string, allocated once at its final length (the tree is written twice:
// once to measure, once to fill).
[[nodiscard]] std::expected<std::string, std::string> scan_json_text(const ScanTree& tree);

// `text` as a JSON string literal, escaped exactly as our JSON library writes it.
void append_json_string(std::string& out, std::string_view text);

}  // namespace brisklane::storage
