/*
 * Builds the input files for privacy tests: SQLite databases from SQL text, and keyed archives of
 * recent items. Database errors are turned into exceptions, so a broken fixture stops the test
 * that asked for it.
 */
#include "privacy_fixtures.h"

#include <stdexcept>

#include "core/sqlite.h"
#include "support/plist_builder.h"

namespace brisklane::privacy::fixtures {

using testing_support::Plist;

void write_sqlite(const std::filesystem::path& path, std::string_view sql)
{
    // SQLite can create the database file but not its folders, so the parents come first.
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
        // Each name takes two slots after the three fixed objects: for i = 1 the dictionary is
        // object 5 and its name object 6. The references hold only if the objects are appended in
        // exactly this order.
        const std::uint64_t item_at = 3 + 2 * i;
        item_refs.push_back(Plist::uid(item_at));
        items.push_back(Plist::dict({{"Name", Plist::uid(item_at + 1)}}));
        items.push_back(Plist::string(names[i]));
    }
    // The root and the items array must be pushed before the items, since uid 1 and uid 2 refer to
    // them by position.
    objects.push_back(Plist::dict({{"items", Plist::uid(2)}}));
    objects.push_back(Plist::array(std::move(item_refs)));
    for (Plist& item : items)
        objects.push_back(std::move(item));
    return Plist::dict({{"$archiver", Plist::string("NSKeyedArchiver")},
                        {"$top", Plist::dict({{"root", Plist::uid(1)}})},
                        {"$objects", Plist::array(std::move(objects))}})
        .binary();
}

}  // namespace brisklane::privacy::fixtures
