#include <gtest/gtest.h>

#include <filesystem>

#include "junk/empty_items.h"
#include "support/fake_home.h"
#include "support/junk_home.h"
#include "support/link_flipper.h"
#include "support/temp_dir.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

std::vector<std::string> rows_of(const FakeHome& home, bool cancelled = false,
                                 const std::vector<fs::path>& user_folders = {})
{
    const std::atomic<bool> cancel{cancelled};
    std::vector<std::string> rows;
    const auto items = scan_empty_items(home.path(), FolderListings{}, safety::read_guard_context(), cancel, user_folders);
    for (const JunkItem& item : items) {
        EXPECT_EQ(item.size, 0u);
        EXPECT_FALSE(item.safe_default);
        rows.push_back(item.path.lexically_relative(home.path()).string() + " | " + item.description);
    }
    return rows;
}

TEST(ScanEmptyItems, FolderHoldingOnlyEmptyThingsIsOneRow)
{
    FakeHome home;
    home.make_dir("Projects/old/x");
    home.write_text("Projects/old/y", "");
    home.write_text("Projects/notes.txt", "kept");
    home.write_text("Projects/zero", "");
    home.write_text("Projects/hidden/.DS_Store", "");
    home.write_text("Projects/Icon\r", "");
    EXPECT_EQ(rows_of(home), (std::vector<std::string>{"Projects/old | Empty folder (no files inside)",
                                                        "Projects/zero | Zero-byte file"}));
}

TEST(ScanEmptyItems, StandardFoldersPackagesAndSkippedFoldersAreNeverRows)
{
    FakeHome home;  // Desktop, Documents, Music ... exist and are empty
    home.make_dir("Desktop/inside");
    home.make_dir("Music/GarageBand");
    home.make_dir("Music/Other");
    home.make_dir("Work/build");
    home.make_dir("Work/NODE_MODULES");
    home.make_dir("Work/caches");
    home.write_text("Work/build/zero", "");
    home.make_dir("Work/Tool.app");
    home.make_dir("Work/Pics.photoslibrary");
    home.write_text("Work/Bundle/Contents/Info.plist", "<plist/>");
    home.write_text("Work/keep.txt", "x");
    fs::create_directory_symlink(home.path() / "Desktop/inside", home.path() / "Work/link");
    fs::create_symlink(home.path() / "missing", home.path() / "Work/broken");
    EXPECT_EQ(rows_of(home), (std::vector<std::string>{"Desktop/inside | Empty folder (no files inside)",
                                                        "Music/Other | Empty folder (no files inside)"}));
}

// A Linux desktop's own folders (user-dirs.dirs) are standard folders too, whatever their name.
TEST(ScanEmptyItems, TheDesktopsUserFoldersAreStandardFolders)
{
    FakeHome home;
    home.make_dir("Mod\u00e8les");
    home.make_dir("Vid\u00e9os/inside");
    home.make_dir("Other");
    const std::vector<fs::path> user_folders{home.path() / "Mod\u00e8les/", home.path() / "Vid\u00e9os", "/srv/shared"};
    EXPECT_EQ(rows_of(home, false, user_folders), (std::vector<std::string>{"Other | Empty folder (no files inside)",
                                                                          "Vid\u00e9os/inside | Empty folder (no files inside)"}));
}

TEST(ScanEmptyItems, CancelBeforeTheScanFindsNothing)
{
    FakeHome home;
    home.make_dir("Projects/empty");
    EXPECT_TRUE(rows_of(home, true).empty());
}

// The walk keeps its stack on the heap: a chain far deeper than any call stack could hold
// neither crashes nor overflows. Levels past the path limit cannot be named for cleaning, so
// the chain counts as not empty.
TEST(ScanEmptyItems, VeryDeepTreeDoesNotCrash)
{
    FakeHome home;
    constexpr int kDepth = 10'000;
    testing_support::make_deep_chain(home.path() / "Deep", kDepth);
    home.make_dir("Shallow/empty");
    home.write_text("Shallow/keep", "x");
    const auto rows = rows_of(home);
    testing_support::remove_deep_chain(home.path() / "Deep", kDepth);
    EXPECT_EQ(rows, (std::vector<std::string>{"Shallow/empty | Empty folder (no files inside)"}));
}

// A folder swapped for a link between the test of its type and its opening must not lead the
// sweep into the link's target: the box holds a file, so it is never an empty folder, whatever
// the empty folder its link points at.
TEST(ScanEmptyItems, NeverFollowsAFolderSwappedForALink)
{
    FakeHome home;
    const testing_support::TempDir outside;
    home.write_text("Projects/box/keep.txt", "x");
    for (int i = 0; i < 50; ++i)
        home.write_text("Projects/d" + std::to_string(i) + "/keep.txt", "x");

    const testing_support::LinkFlipper flipper(home.path() / "Projects" / "box", outside.path());
    for (int round = 0; round < 400; ++round)
        for (const std::string& row : rows_of(home))
            if (row.find("box") != std::string::npos)
                FAIL() << "followed the link: " << row << " after " << flipper.flips() << " swaps";
}

TEST(IsEmptyScanExcluded, JudgesFilesAndFoldersApart)
{
    const fs::path home = "/h";
    EXPECT_TRUE(is_empty_scan_excluded("/h/x/Icon\r", home, false));
    EXPECT_FALSE(is_empty_scan_excluded("/h/x/Icon\r", home, true));
    EXPECT_TRUE(is_empty_scan_excluded("/h/pictures", home, true));
    EXPECT_FALSE(is_empty_scan_excluded("/h/pictures/x", home, true));
    EXPECT_TRUE(is_empty_scan_excluded("/h/x/Show.KEY", home, true));
    EXPECT_TRUE(is_empty_scan_excluded("/h/x/\xff", home, false));
}

}  // namespace
}  // namespace brisklane::junk
