/*
 * Parses property lists through libplist and gives typed, checked access to their nodes.
 * PlistDocument::parse turns bytes into a tree, which is freed as a whole through its root; a
 * PlistNode is only a pointer into that tree, so it must not be used once the document is gone.
 * The typed getters check the node's type first and answer nothing on a mismatch, which keeps the
 * library's accessors away from nodes of the wrong type.
 */
#include "core/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "core/file_read.h"

namespace brisklane::core {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr double kSecondsFrom1970To2001 = 978'307'200.0;

plist_t as_plist(void* node) { return static_cast<plist_t>(node); }

// The XML form writes a reference as a dictionary whose only member is "CF$UID" with the
// index; the library keeps that dictionary as it stands, while the binary form has a type of
// its own. Both read as one reference here.
std::optional<std::uint64_t> xml_reference(plist_t node)
{
    // The size check leaves a larger dictionary that happens to contain a "CF$UID" key an ordinary
    // dictionary.
    if (plist_get_node_type(node) != PLIST_DICT || plist_dict_get_size(node) != 1)
        return std::nullopt;
    plist_t index = plist_dict_get_item(node, "CF$UID");
    if (index == nullptr || plist_get_node_type(index) != PLIST_UINT)
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(index, &value);
    return value;
}

struct FreeText {
    void operator()(char* text) const noexcept { std::free(text); }
};
struct FreeIterator {
    void operator()(void* iterator) const noexcept { std::free(iterator); }
};

// A dictionary key's text. The library's own accessor aborts the whole process on a key holding
// a NUL byte, which a binary list can carry; the key's XML form ends the text there instead,
// and escapes only these three characters.
std::string key_text(plist_t key)
{
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(key, &raw, &length);
    const std::unique_ptr<char, FreeText> xml(raw);
    if (raw == nullptr)
        return {};
    const std::string_view text(raw, length);
    constexpr std::string_view open = "<key>";
    const std::size_t start = text.find(open);
    const std::size_t end = text.find("</key>", start);
    if (start == std::string_view::npos || end == std::string_view::npos)
        return {};
    std::string out;
    for (std::size_t at = start + open.size(); at < end; ++at) {
        constexpr std::pair<std::string_view, char> entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
        const auto entity = std::find_if(std::begin(entities), std::end(entities),
            [&](const auto& e) { return text.substr(at).starts_with(e.first); });
        if (entity == std::end(entities)) {
            out += text[at];
        } else {
            out += entity->second;
            // Lands on the entity's last character, and the loop's own step moves past it: in
            // "A&amp;B" the match at 1 sets `at` to 5, and the B at 6 is next. Decoded text is not
            // scanned again, so "&amp;lt;" gives "&lt;".
            at += entity->first.size() - 1;
        }
    }
    return out;
}

}  // namespace

PlistNode::Kind PlistNode::kind() const
{
    // Asked before the type switch, which would call such a node a Dictionary; member() and
    // members() therefore find no entries in an XML reference.
    if (xml_reference(as_plist(node_)))
        return Kind::Uid;
    switch (plist_get_node_type(as_plist(node_))) {
    case PLIST_DICT: return Kind::Dictionary;
    case PLIST_ARRAY: return Kind::Array;
    case PLIST_STRING: return Kind::String;
    case PLIST_BOOLEAN: return Kind::Boolean;
    case PLIST_UINT: return Kind::Integer;
    case PLIST_DATA: return Kind::Data;
    case PLIST_DATE: return Kind::Date;
    case PLIST_UID: return Kind::Uid;
    // Types without a getter here, such as real numbers, end up as Other.
    default: return Kind::Other;
    }
}

std::optional<std::string> PlistNode::string() const
{
    if (kind() != Kind::String)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(as_plist(node_), &length);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length));
}

std::optional<bool> PlistNode::boolean() const
{
    if (kind() != Kind::Boolean)
        return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(as_plist(node_), &value);
    return value != 0;
}

std::optional<std::uint64_t> PlistNode::unsigned_integer() const
{
    if (kind() != Kind::Integer)
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(as_plist(node_), &value);
    return value;
}

std::optional<std::string> PlistNode::data() const
{
    if (kind() != Kind::Data)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(as_plist(node_), &length);
    // Built from the length rather than up to a NUL, so zero bytes inside the data are kept; a
    // null pointer gives an empty string, not nothing.
    return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(length));
}

std::optional<std::int64_t> PlistNode::date_unix() const
{
    if (kind() != Kind::Date)
        return std::nullopt;
    std::int32_t seconds = 0;
    std::int32_t micros = 0;
    plist_get_date_val(as_plist(node_), &seconds, &micros);
    // Moves the 2001-based time to 1970: 0 seconds gives 978307200, while -978307201 gives -1,
    // which is refused as lying before 1970.
    const double unix_seconds = kSecondsFrom1970To2001 + seconds + micros / 1e6;
    if (!(unix_seconds >= 0))
        return std::nullopt;
    return static_cast<std::int64_t>(std::floor(unix_seconds));
}

std::optional<std::uint64_t> PlistNode::uid() const
{
    // An XML reference also has kind Uid, but its node is a dictionary, so it must be answered
    // before plist_get_uid_val is reached.
    if (auto reference = xml_reference(as_plist(node_)))
        return reference;
    if (kind() != Kind::Uid)
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uid_val(as_plist(node_), &value);
    return value;
}

std::optional<PlistNode> PlistNode::member(const char* key) const
{
    if (kind() != Kind::Dictionary)
        return std::nullopt;
    plist_t value = plist_dict_get_item(as_plist(node_), key);
    if (value == nullptr)
        return std::nullopt;
    return PlistNode(value);
}

std::optional<std::string> PlistNode::string_member(const char* key) const
{
    // A missing member and a member that is not a string both give nothing.
    const auto value = member(key);
    return value ? value->string() : std::nullopt;
}

std::vector<std::pair<std::string, PlistNode>> PlistNode::members() const
{
    std::vector<std::pair<std::string, PlistNode>> out;
    if (kind() != Kind::Dictionary)
        return out;
    plist_dict_iter raw_iterator = nullptr;
    plist_dict_new_iter(as_plist(node_), &raw_iterator);
    // The library allocates the iterator and leaves freeing it to the caller.
    const std::unique_ptr<void, FreeIterator> iterator(raw_iterator);
    for (;;) {
        plist_t value = nullptr;
        // The key argument stays null so that the library does not extract the key text itself;
        // key_text does that from the key's node. A null value marks the end of the dictionary.
        plist_dict_next_item(as_plist(node_), raw_iterator, nullptr, &value);
        if (value == nullptr)
            break;
        out.emplace_back(key_text(plist_dict_item_get_key(value)), PlistNode(value));
    }
    return out;
}

std::vector<PlistNode> PlistNode::elements() const
{
    std::vector<PlistNode> out;
    if (kind() != Kind::Array)
        return out;
    const std::uint32_t count = plist_array_get_size(as_plist(node_));
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        out.emplace_back(plist_array_get_item(as_plist(node_), i));
    return out;
}

void PlistDocument::Free::operator()(void* node) const noexcept
{
    plist_free(as_plist(node));
}

std::optional<PlistDocument> PlistDocument::parse(std::string_view bytes)
{
    // The library takes a 32-bit length, so a larger size would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    // A failed parse is recognised by the root staying null.
    if (root == nullptr)
        return std::nullopt;
    return PlistDocument(root);
}

std::optional<PlistDocument> PlistDocument::read_file(const std::filesystem::path& path)
{
    // Property lists are read from other applications' bundles and settings.
    auto bytes = core::read_outside_file(path);
    // A file that is missing, unreadable or over the size limit gives the same nothing as one that
    // does not parse.
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

}  // namespace brisklane::core
