#pragma once  // src/apps/property_list.h: reading property lists (XML or binary) that bundles, jobs and receipts carry

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <plist/plist.h>

namespace brisklane::apps {

struct FreePlist {
    void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
// Owns a parsed document; the nodes inside it are borrowed `plist_t` pointers.
using PlistDocument = std::unique_ptr<void, FreePlist>;

// The document in `bytes` (XML or binary, told apart by the library), or nothing when the bytes
// are empty, too large for the library or not a property list.
[[nodiscard]] std::optional<PlistDocument> parse_property_list(std::string_view bytes);

// The document in the file at `path` (links followed), or nothing when it cannot be read or parsed.
[[nodiscard]] std::optional<PlistDocument> read_property_list(const std::filesystem::path& path);

// The top-level dictionary of `document`, or null when the top level is something else.
[[nodiscard]] plist_t top_dictionary(const PlistDocument& document);

// The text of a string node; nothing for a null node or one of another type.
[[nodiscard]] std::optional<std::string> plist_text(plist_t node);

// The text value under `key` of the dictionary `dict`; nothing when absent or of another type.
[[nodiscard]] std::optional<std::string> plist_string(plist_t dict, const char* key);

// The node under `key` when it has the type `type`, else null.
[[nodiscard]] plist_t plist_item_of_type(plist_t dict, const char* key, plist_type type);

// Whether `node` is a boolean holding true.
[[nodiscard]] bool plist_is_true(plist_t node);

}  // namespace brisklane::apps
