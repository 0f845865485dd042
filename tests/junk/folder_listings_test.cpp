/*
 * Exercises the per-scan cache of folder contents against real temporary folders. A FolderListings
 * object answers by path or by open descriptor and keeps its first reading of a folder, so tests
 * that need a fresh view create a new object. Entry names and kinds come from the listing, while
 * file statuses come as a separate vector in the same order. A folder that cannot be read gives
 * empty results instead of an error.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "junk/folder_listings.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;

// Directory order is up to the file system, so names are sorted before they are compared.
std::vector<std::string> sorted_names(const FolderListing& listing)
{
    std::vector<std::string> names;
    for (const ListedEntry& entry : listing.entries)
        names.push_back(entry.name);
    std::ranges::sort(names);
    return names;
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// A scan reads each folder once: what changes in a folder after a category listed it is not seen
// by the next category, under whichever spelling or descriptor it asks.
TEST(FolderListings, OneFolderIsReadOnceUnderEverySpelling)
{
    testing_support::TempDir dir;
    const fs::path downloads = dir.path() / "Downloads";
    fs::create_directories(downloads);
    touch(downloads / "a.dmg");
    fs::create_directory_symlink(downloads, dir.path() / "Téléchargements");

    FolderListings listings;
    EXPECT_EQ(sorted_names(listings.listing(downloads)), (std::vector<std::string>{"a.dmg"}));
    touch(downloads / "b.dmg");
    EXPECT_EQ(sorted_names(listings.listing(dir.path() / "Téléchargements")), (std::vector<std::string>{"a.dmg"}));
    // A descriptor carries no path text, so the cache has to recognise the folder itself to give
    // the old answer.
    const platform::UniqueFd fd(::open(downloads.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_EQ(sorted_names(listings.listing_at(fd.get())), (std::vector<std::string>{"a.dmg"}));

    // A new object sees both files, which shows that the answers above came from the cache. The
    // temporary lives until the full expression ends, after sorted_names has copied the names.
    EXPECT_EQ(sorted_names(FolderListings{}.listing(downloads)), (std::vector<std::string>{"a.dmg", "b.dmg"}));
}

TEST(FolderListings, KindsAreTheEntriesOwnAndStatusesDoNotFollowLinks)
{
    testing_support::TempDir dir;
    fs::create_directory(dir.path() / "folder");
    touch(dir.path() / "file");
    fs::create_directory_symlink(dir.path() / "folder", dir.path() / "link");
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");

    FolderListings listings;
    // This reference is used after the statuses call below, so filling in statuses must not move
    // or replace the listing.
    const FolderListing& listing = listings.listing(dir.path());
    const auto& statuses = listings.statuses(dir.path());
    ASSERT_TRUE(listing.complete);
    // Statuses are matched to entries by index alone, so unequal lengths would make the loop
    // meaningless.
    ASSERT_EQ(statuses.size(), listing.entries.size());
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const ListedEntry& entry = listing.entries[i];
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(statuses[i]);
        EXPECT_EQ(entry.is_directory, entry.name == "folder");
        EXPECT_EQ(entry.is_regular, entry.name == "file");
        // A status that followed links would report "link" as a folder and would fail for
        // "dangling".
        EXPECT_EQ(S_ISLNK(statuses[i]->st_mode), entry.name == "link" || entry.name == "dangling");
    }
    EXPECT_EQ(sorted_names(listing), (std::vector<std::string>{"dangling", "file", "folder", "link"}));
}

TEST(FolderListings, AFolderThatCannotBeReadListsNothing)
{
    testing_support::TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    touch(locked / "inside");
    fs::permissions(locked, fs::perms::owner_all);  // nothing for anyone else
    // Root passes permission checks, so the locked folder is unreadable only to an ordinary user.
    testing_support::run_as_unprivileged([&] {
        FolderListings listings;
        EXPECT_TRUE(listings.listing(locked).entries.empty());
        // This flag tells an unreadable folder from one that is really empty, as both list no
        // entries.
        EXPECT_FALSE(listings.listing(locked).complete);
        EXPECT_TRUE(listings.statuses(locked).empty());
        EXPECT_TRUE(listings.listing(dir.path() / "missing").entries.empty());
    });
}

}  // namespace
}  // namespace brisklane::junk
