#pragma once  // tests/support/trash_home.h: a fake home with items in both Trashes the Trash view lists

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "support/fake_home.h"

namespace brisklane::testing_support {

// What fill_both_trashes put in each Trash: the bytes its entries take.
struct FilledTrashes {
    std::uint64_t legacy = 0;   // ~/.Trash
    std::uint64_t desktop = 0;  // the desktop's home Trash, its `files`
};

// A file in ~/.Trash and a folder of two files in the desktop's home Trash, with the info file
// that describes it (which the Trash view does not list as an entry).
FilledTrashes fill_both_trashes(const FakeHome& home);

// A Trash folder of the filled home replaced by a link to where its content went
// (Documents/planted): what lies behind the link is not the user's Trash and never counts.
struct TrashLinkCase {
    const char* name;
    const char* folder;  // relative to the home
    bool legacy_counts;
    bool desktop_counts;
};
void PrintTo(const TrashLinkCase& c, std::ostream* os);
inline constexpr TrashLinkCase kTrashLinkCases[] = {
    {"legacy_trash", ".Trash", false, true},
    {"desktop_trash", ".local/share/Trash", true, false},
    {"desktop_trash_files", ".local/share/Trash/files", true, false},
};

// Moves `folder` to Documents/planted and puts a link to it in its place.
void plant_trash_link(const FakeHome& home, const std::filesystem::path& folder);

}  // namespace brisklane::testing_support
