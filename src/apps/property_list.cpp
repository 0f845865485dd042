/*
 * Parses property-list bytes with libplist into an owned document and reads typed values from its
 * nodes. read_property_list hands a file's bytes to parse_property_list, and top_dictionary gives
 * the root that the lookups start from. The lookups test for null and for the node type, so the
 * null of a failed step can be passed straight on to the next. Nodes are borrowed and must not be
 * used after the document is destroyed.
 */
#include "apps/property_list.h"

#include <cstdint>
#include <limits>

#include "core/file_read.h"

namespace brisklane::apps {

std::optional<PlistDocument> parse_property_list(std::string_view bytes)
{
    // libplist takes a 32-bit length, so the cast below would cut a larger size and parse only
    // part of the input.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    if (raw == nullptr)
        return std::nullopt;
    return PlistDocument(raw);
}

std::optional<PlistDocument> read_property_list(const std::filesystem::path& path)
{
    auto bytes = core::read_file(path);
    if (!bytes)
        return std::nullopt;
    return parse_property_list(*bytes);
}

plist_t top_dictionary(const PlistDocument& document)
{
    auto* root = static_cast<plist_t>(document.get());
    return root != nullptr && plist_get_node_type(root) == PLIST_DICT ? root : nullptr;
}

plist_t plist_item_of_type(plist_t dict, const char* key, plist_type type)
{
    if (dict == nullptr)
        return nullptr;
    plist_t node = plist_dict_get_item(dict, key);
    return node != nullptr && plist_get_node_type(node) == type ? node : nullptr;
}

std::optional<std::string> plist_string(plist_t dict, const char* key)
{
    return plist_text(plist_item_of_type(dict, key, PLIST_STRING));
}

std::optional<std::string> plist_text(plist_t node)
{
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    // The text still belongs to the node, hence the copy returned below.
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr)
        return std::string();
    return std::string(text, static_cast<std::size_t>(length));
}

bool plist_is_true(plist_t node)
{
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

}  // namespace brisklane::apps
