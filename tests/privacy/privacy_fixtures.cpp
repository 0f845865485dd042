#include "privacy_fixtures.h"

#include <plist/plist.h>

#include <cstdlib>
#include <stdexcept>

#include "core/sqlite.h"

namespace brisklane::privacy::testing {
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
    for (const auto& [key, value] : members)
        plist_dict_set_item(node, key.c_str(), plist_copy(static_cast<plist_t>(value.node_.get())));
    return Plist(node);
}

Plist Plist::array(std::vector<Plist> elements)
{
    plist_t node = plist_new_array();
    for (Plist& element : elements)
        plist_array_append_item(node, element.release());
    return Plist(node);
}

Plist Plist::string(std::string_view text) { return Plist(plist_new_string(std::string(text).c_str())); }

Plist Plist::data(std::string_view bytes) { return Plist(plist_new_data(bytes.data(), bytes.size())); }

Plist Plist::date(std::int64_t unix_seconds)
{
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

void write_sqlite(const std::filesystem::path& path, std::string_view sql)
{
    std::filesystem::create_directories(path.parent_path());
    auto db = core::sqlite::open(path, 1000);
    if (!db)
        throw std::runtime_error(db.error());
    if (auto done = core::sqlite::exec(db->get(), sql); !done)
        throw std::runtime_error(done.error());
}

std::string recent_list_archive(const std::vector<std::string>& names)
{
    // $objects: 0 "$null", 1 the root, 2 the items array, then one dictionary and one name per item.
    std::vector<Plist> objects;
    objects.push_back(Plist::string("$null"));
    std::vector<Plist> item_refs;
    std::vector<Plist> items;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint64_t item_at = 3 + 2 * i;
        item_refs.push_back(Plist::uid(item_at));
        items.push_back(Plist::dict({{"Name", Plist::uid(item_at + 1)}}));
        items.push_back(Plist::string(names[i]));
    }
    objects.push_back(Plist::dict({{"items", Plist::uid(2)}}));
    objects.push_back(Plist::array(std::move(item_refs)));
    for (Plist& item : items)
        objects.push_back(std::move(item));
    return Plist::dict({{"$archiver", Plist::string("NSKeyedArchiver")},
                        {"$top", Plist::dict({{"root", Plist::uid(1)}})},
                        {"$objects", Plist::array(std::move(objects))}})
        .binary();
}

}  // namespace brisklane::privacy::testing
