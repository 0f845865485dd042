/*
 * Builds property lists as libplist nodes and serialises them to binary or XML. Each Plist owns
 * its root node and frees the tree below it, so a value is nested either by copying its node into
 * the container or by handing the node over.
 */
#include "support/plist_builder.h"

#include <plist/plist.h>

namespace brisklane::testing_support {
namespace {

constexpr std::int64_t kSecondsFrom1970To2001 = 978'307'200;

std::string take_output(char* bytes, std::uint32_t length, void (*release)(char*))
{
    std::string out(bytes, length);
    release(bytes);
    return out;
}

}  // namespace

void Plist::Free::operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }

Plist::Plist(const Plist& other) : node_(plist_copy(static_cast<plist_t>(other.node_.get()))) {}

Plist Plist::dict(std::initializer_list<std::pair<std::string, Plist>> members)
{
    plist_t node = plist_new_dict();
    // Initializer-list members are const, so their nodes can't be released; the dict takes a copy
    // and the member frees its own.
    for (const auto& [key, value] : members)
        plist_dict_set_item(node, key.c_str(), plist_copy(static_cast<plist_t>(value.node_.get())));
    return Plist(node);
}

Plist Plist::array(std::vector<Plist> elements)
{
    plist_t node = plist_new_array();
    // The vector is this call's own, so each node moves into the array, which then frees it.
    for (Plist& element : elements)
        plist_array_append_item(node, element.release());
    return Plist(node);
}

Plist Plist::string(std::string_view text) { return Plist(plist_new_string(std::string(text).c_str())); }

Plist Plist::data(std::string_view bytes) { return Plist(plist_new_data(bytes.data(), bytes.size())); }

Plist Plist::date(std::int64_t unix_seconds)
{
    // Property-list dates count from 2001: 978307260 becomes 60, and earlier times go negative.
    return Plist(plist_new_date(static_cast<std::int32_t>(unix_seconds - kSecondsFrom1970To2001), 0));
}

Plist Plist::uid(std::uint64_t index) { return Plist(plist_new_uid(index)); }

Plist Plist::integer(std::uint64_t value) { return Plist(plist_new_uint(value)); }

std::string Plist::binary() const
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(node_.get()), &bytes, &length);
    return take_output(bytes, length, plist_to_bin_free);
}

std::string Plist::xml() const
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node_.get()), &bytes, &length);
    return take_output(bytes, length, plist_to_xml_free);
}

}  // namespace brisklane::testing_support
