/*
 * Runs the scans of a home folder's installers, large downloads, user caches, Trash and old
 * desktop folders against a fake home. Each test plants files with chosen sizes and times, calls
 * one scan and compares its rows, with near misses placed beside the matches. The age-based scans
 * take the current time as an argument, so the fixed scan time makes their boundaries exact to the
 * second. Cancellation reaches the scans through an atomic flag.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "junk/home_junk.h"
#include "platform/unique_fd.h"
#include "support/fake_home.h"
#include "support/junk_home.h"
#include "support/trash_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

constexpr std::time_t kScanTime = 2'000'000'000;
// 30 * 86,400 seconds.
constexpr std::int64_t kThirtyDays = 2'592'000;

std::vector<std::string> names_of(const std::vector<JunkItem>& items)
{
    std::vector<std::string> names;
    for (const JunkItem& item : items)
        names.push_back(item.name + " | " + item.description);
    return names;
}

// The age limit is inclusive and the description shows whole days: 7,776,000 / 86,400 gives the 90
// of app.ipa. A.DMG leads as the larger row and shows that the extension's case is ignored.
TEST(ScanOldInstallers, ExtensionAndAgeDecide)
{
    FakeHome home;
    auto old_file = [&](const char* name, std::int64_t age, std::uint64_t size = 4096) {
        // The time is set after the write, because writing would move it to the present.
        testing_support::set_mtime(home.write_sized(fs::path("Downloads") / name, size), kScanTime - age);
    };
    old_file("A.DMG", kThirtyDays, 8192);
    // At 2,591,999 seconds it is one second short of 30 days.
    old_file("young.dmg", kThirtyDays - 1);
    // A leading dot starts a hidden file's name, not an extension, so this one has none.
    old_file(".dmg", kThirtyDays * 2);
    old_file("x.tar", kThirtyDays * 2);
    old_file("x.dmgx", kThirtyDays * 2);
    old_file("app.ipa", kThirtyDays * 3);
    // Modified ten seconds after the scan time. Its age is negative and must count as young; in
    // unsigned arithmetic it would wrap to a huge age.
    old_file("future.pkg", -10);
    fs::create_symlink(home.path() / "Downloads/A.DMG", home.path() / "Downloads/link.dmg");
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(names_of(scan_old_installers(home.path() / "Downloads", kScanTime, 30, FolderListings{}, cancel)),
              (std::vector<std::string>{"A.DMG | Downloaded installer, untouched for 30 days",
                                        "app.ipa | Downloaded installer, untouched for 90 days"}));
}

// The packages and single-file applications a Linux desktop installs from are installers too,
// whatever the length of their extension.
TEST(ScanOldInstallers, LinuxPackagesAreInstallers)
{
    FakeHome home;
    // The refused names are near misses: ".debian" only begins like ".deb", "snap" has no dot, and
    // the last extension of "Tool.AppImage.part" is ".part".
    const std::vector<std::pair<std::string, bool>> cases{
        {"tool_1.0_amd64.deb", true},  {"tool-1.0.x86_64.rpm", true}, {"Tool-x86_64.AppImage", true},
        {"org.example.App.flatpakref", true}, {"app.FLATPAK", true},  {"core_16.snap", true},
        {"notes.debian", false},       {"snap", false},               {"Tool.AppImage.part", false},
    };
    std::vector<std::string> expected;
    for (const auto& [name, listed] : cases) {
        testing_support::set_mtime(home.write_sized(fs::path("Downloads") / name, 4096), kScanTime - kThirtyDays);
        if (listed)
            expected.push_back(name);
    }
    const std::atomic<bool> cancel{false};
    std::vector<std::string> found;
    for (const JunkItem& item : scan_old_installers(home.path() / "Downloads", kScanTime, 30, FolderListings{}, cancel))
        found.push_back(item.name);
    // All files have one size and the table is in no particular order, so both sides are sorted to
    // compare contents alone.
    std::ranges::sort(found);
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected);
}

// A download is large by what removing it frees, which is also what its row shows: a sparse file
// 50 MiB long that holds one block frees that block and is not listed for being large.
TEST(ScanLargeDownloads, WhatItFreesChoosesAndSizesTheRow)
{
    FakeHome home;
    const fs::path downloads = home.path() / "Downloads";
    // Exactly 50 MiB, the smallest size that is listed. Both measures must reach it: short.bin
    // fails on its length although its blocks add up to enough, and sparse.mov fails on its blocks
    // although its length is enough.
    testing_support::allocate_file(downloads / "exact.bin", 52'428'800);
    testing_support::allocate_file(downloads / "short.bin", 52'428'799);  // allocates the threshold, one byte too short
    testing_support::allocate_file(downloads / ".hidden.bin", 60'000'000);
    testing_support::allocate_file(downloads / "shared.bin", 60'000'000);
    fs::create_hard_link(downloads / "shared.bin", home.path() / "Documents/shared.bin");  // removing one link frees nothing
    const fs::path sparse = downloads / "sparse.mov";
    testing_support::write_file_of_size(sparse, 52'428'800 - 4096, testing_support::Fill::Sparse);
    {
        // Append mode keeps the hole and adds one real 4096-byte block after it, bringing the
        // length to exactly 52,428,800. Closing the stream flushes that block before the sizes are
        // checked.
        std::FILE* tail = std::fopen(sparse.c_str(), "a");
        ASSERT_NE(tail, nullptr);
        std::fputs(std::string(4096, 'x').c_str(), tail);
        std::fclose(tail);
    }
    ASSERT_EQ(fs::file_size(sparse), 52'428'800u);
    // Without a real hole the file would rightly be listed, and the test would fail for the wrong
    // reason.
    ASSERT_LT(testing_support::allocated_bytes(sparse), 1'048'576u) << "the file system filled the hole";

    const std::atomic<bool> cancel{false};
    const auto items = scan_large_downloads(downloads, FolderListings{}, cancel);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "exact.bin");
    EXPECT_EQ(items[0].size, testing_support::allocated_bytes(downloads / "exact.bin"));
    EXPECT_EQ(items[0].description, "Large downloaded file in ~/Downloads");
}

TEST(ScanUserCaches, SkipsDeveloperOwnedManagedAndBrowserFolders)
{
    FakeHome home;
    home.write_sized("Library/Caches/homebrew/x", 4096);
    home.write_sized("Library/Caches/COM.Example.App/x", 4096);
    home.write_sized("Library/Caches/com.apple.Siri/x", 4096);
    home.write_sized("Library/Caches/Firefox/x", 4096);
    home.write_sized("Library/Caches/Google/Chrome/x", 4096);
    home.write_sized("Library/Caches/com.other/x", 8192);
    // Unlike an empty mail attachment, an empty cache entry still gives a row, placed last by its
    // size of zero.
    home.write_text("Library/Caches/empty.db", "");
    const std::atomic<bool> cancel{false};
    // The set holds the id in lower case, yet it must also exclude the folder "COM.Example.App".
    // The "Google" folder is left out as a whole because a browser cache lies inside it.
    const auto items = scan_user_caches(home.path() / "Library/Caches", {"com.example.app"}, FolderListings{}, cancel);
    EXPECT_EQ(names_of(items), (std::vector<std::string>{"com.other | Cache data for com.other",
                                                          "empty.db | Cache data for empty.db"}));
}

// The bottom folder of a chain of `depth` folders named "d" below `root`, reached through
// descriptors only: its path is longer than any path the system accepts.
platform::UniqueFd open_chain_bottom(const fs::path& root, int depth)
{
    platform::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Each openat uses the current descriptor before the assignment replaces it. A failed open
    // ends the loop and is returned as an empty UniqueFd, which callers have to test.
    for (int level = 0; dir && level < depth; ++level)
        dir = platform::UniqueFd(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir;
}

// A cache entry whose deepest file lies past the path limit is measured whole: a walk that named
// each file by its full path could not reach it.
TEST(ScanUserCaches, MeasuresAnEntryDeeperThanThePathLimit)
{
    constexpr int kDepth = 2'500;  // 5,000 bytes of "d/" alone
    FakeHome home;
    const fs::path entry = home.path() / "Library/Caches/com.example.deep";
    home.write_sized("Library/Caches/com.example.deep/top.bin", 4096);
    testing_support::make_deep_chain(entry, kDepth);
    {
        // The inner scope closes both descriptors before the scan starts.
        const platform::UniqueFd bottom = open_chain_bottom(entry, kDepth);
        ASSERT_TRUE(bottom);
        const platform::UniqueFd file(::openat(bottom.get(), "bottom.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const std::string block(4096, 'x');
        ASSERT_EQ(::write(file.get(), block.data(), block.size()), 4096);
    }
    // Only the length matters here, not the text: 2,500 levels of "/d" add 5,000 bytes to the
    // entry's path.
    ASSERT_GT((entry.string() + std::string(2 * kDepth, 'd')).size(), static_cast<std::size_t>(PATH_MAX));

    const auto items = scan_user_caches(home.path() / "Library/Caches", {}, FolderListings{}, std::atomic<bool>{false});
    ::unlinkat(open_chain_bottom(entry, kDepth).get(), "bottom.bin", 0);
    // The chain is removed before the assertions, since a failed ASSERT leaves the test at once
    // and would skip the removal.
    testing_support::remove_deep_chain(entry, kDepth);
    ASSERT_EQ(items.size(), 1u);
    // top.bin and bottom.bin hold 4096 bytes each; the 2,500 folders between them add nothing.
    EXPECT_EQ(items[0].size, 2u * 4096);
}

// The row is the Trash the Trash view lists: the desktop's home Trash, where moves go now, and
// ~/.Trash, where earlier versions moved items. Its targets are what cleaning it empties.
TEST(ScanTrash, CountsTheDesktopTrashAndTheLegacyTrash)
{
    FakeHome home;
    const auto filled = testing_support::fill_both_trashes(home);
    const auto items = scan_trash(home.path(), std::atomic<bool>{false});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].size, filled.legacy + filled.desktop);
    // One row covers both folders, so cleaning has to go by the targets, with the legacy Trash
    // first.
    EXPECT_EQ(items[0].targets, (std::vector<fs::path>{home.legacy_trash(), home.trash()}));
}

class ScanTrashLink : public testing::TestWithParam<testing_support::TrashLinkCase> {};

// Each case replaces one folder with a link after both Trashes are filled. The expected row is
// built from the case's flags in the scan's own order, legacy first; a Trash that no longer counts
// loses its bytes and its target together. At least one must still count in every case, because
// exactly one row is required.
TEST_P(ScanTrashLink, WhatALinkedTrashFolderPointsAtIsNotTheTrash)
{
    FakeHome home;
    const auto filled = testing_support::fill_both_trashes(home);
    testing_support::plant_trash_link(home, GetParam().folder);
    std::vector<fs::path> kept;
    std::uint64_t size = 0;
    if (GetParam().legacy_counts) {
        kept.push_back(home.legacy_trash());
        size += filled.legacy;
    }
    if (GetParam().desktop_counts) {
        kept.push_back(home.trash());
        size += filled.desktop;
    }
    const auto items = scan_trash(home.path(), std::atomic<bool>{false});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].size, size);
    EXPECT_EQ(items[0].targets, kept);
}

INSTANTIATE_TEST_SUITE_P(Folders, ScanTrashLink, testing::ValuesIn(testing_support::kTrashLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanTrashAndOldFolders, BoundariesAndCancel)
{
    FakeHome home;
    const std::atomic<bool> go{false};
    // An empty Trash gives no row at all, not a row of size zero.
    EXPECT_TRUE(scan_trash(home.path(), go).empty());  // empty Trash
    home.write_sized(".Trash/a", 4096);
    ASSERT_EQ(scan_trash(home.path(), go).size(), 1u);
    EXPECT_EQ(scan_trash(home.path(), go)[0].name, "Trash");

    testing_support::allocate_file(home.path() / "Desktop/Old/blob", 104'857'600);
    // Set after the blob is created, because adding an entry to a folder updates the folder's own
    // time. 5,184,000 seconds are exactly 60 days, which is old enough.
    testing_support::set_mtime(home.path() / "Desktop/Old", kScanTime - 5'184'000);
    // Same size and age as "Old", so only the leading dot can keep it out.
    testing_support::allocate_file(home.path() / "Desktop/.hidden/blob", 104'857'600);
    testing_support::set_mtime(home.path() / "Desktop/.hidden", kScanTime - 5'184'000);
    EXPECT_EQ(names_of(scan_old_large_folders(home.path(), kScanTime, FolderListings{}, go)),
              std::vector<std::string>{"Old | Old folder in ~/Desktop, untouched for 60 days"});
    // The same call gave a row above; with the flag already set it must give none.
    EXPECT_TRUE(scan_old_large_folders(home.path(), kScanTime + 0, FolderListings{}, std::atomic<bool>{true}).empty());
    // Moving the scan time back makes "Old" 5,183,999 seconds old without touching the fixture.
    EXPECT_TRUE(scan_old_large_folders(home.path(), kScanTime - 1, FolderListings{}, go).empty());  // one second too young
}

}  // namespace
}  // namespace brisklane::junk
