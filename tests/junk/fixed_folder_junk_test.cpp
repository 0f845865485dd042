// The rows of the Mail downloads, browser caches, device backups and Xcode categories: names,
// descriptions, default selection and their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "junk/fixed_folder_junk.h"
#include "support/fake_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// "relative path | name | description | selected" per row.
std::vector<std::string> rows_of(const FakeHome& home, const std::vector<JunkItem>& items)
{
    // Paths are made relative because the home folder's own location is not fixed. The conversion
    // is purely lexical, so a link in a path would show up as itself rather than as its target.
    std::vector<std::string> rows;
    for (const JunkItem& item : items)
        rows.push_back(item.path.lexically_relative(home.path()).string() + " | " + item.name + " | " + item.description + " | "
                       + (item.safe_default ? "selected" : "not selected"));
    return rows;
}

// Cancel flag shared by the tests below; being const and false, it lets each scan run to its end.
const std::atomic<bool> kGo{false};

// Every folder holds 4096 bytes, so size cannot explain the order of the rows. The name shown is
// the last path component, which is why "Google/Chrome" gives "Chrome", while the description
// carries the browser's readable name. The folder ending in SafeBrowsing gets a row of its own
// even though another row's name is a prefix of its name.
TEST(ScanBrowserCaches, OneSelectedRowPerBrowserInTableOrder)
{
    FakeHome home;
    for (const char* folder : {"com.apple.Safari", "Google/Chrome", "Firefox", "com.microsoft.edgemac", "BraveSoftware",
                               "com.apple.Safari.SafeBrowsing"})
        home.write_sized(fs::path("Library/Caches") / folder / "data", 4096);
    EXPECT_EQ(rows_of(home, scan_browser_caches(home.path(), FolderListings{}, kGo)),
              (std::vector<std::string>{
                  "Library/Caches/com.apple.Safari | com.apple.Safari | Safari browser cache (repopulated automatically) | selected",
                  "Library/Caches/Google/Chrome | Chrome | Google Chrome browser cache (repopulated automatically) | selected",
                  "Library/Caches/Firefox | Firefox | Firefox browser cache (repopulated automatically) | selected",
                  "Library/Caches/com.microsoft.edgemac | com.microsoft.edgemac | Microsoft Edge browser cache (repopulated "
                  "automatically) | selected",
                  "Library/Caches/BraveSoftware | BraveSoftware | Brave browser cache (repopulated automatically) | selected",
                  "Library/Caches/com.apple.Safari.SafeBrowsing | com.apple.Safari.SafeBrowsing | Safari SafeBrowsing browser cache "
                  "(repopulated automatically) | selected",
              }));
}

TEST(ScanBrowserCaches, DanglingLinkGivesNoRow)
{
    FakeHome home;
    // The entry exists under a known browser folder's name, but its target does not, so there is
    // nothing to measure or clean.
    fs::create_symlink(home.path() / "nowhere", home.path() / "Library/Caches/Firefox");
    EXPECT_TRUE(scan_browser_caches(home.path(), FolderListings{}, kGo).empty());
}

// A row stands for a direct child of one of the three Xcode folders, not for the files below it:
// the archive's row is the dated folder, not App.xcarchive. The two 4096-byte rows come in an
// order that sorting by name would reverse, since "17.2" precedes "App-abc".
TEST(ScanXcodeJunk, OneRowPerEntryArchivesNotSelected)
{
    FakeHome home;
    home.write_sized("Library/Developer/Xcode/DerivedData/App-abc/Build.bin", 4096);
    home.write_sized("Library/Developer/Xcode/iOS DeviceSupport/17.2/Symbols.bin", 4096);
    home.write_sized("Library/Developer/Xcode/Archives/2026-01-01/App.xcarchive", 8192);
    // Holds no file, so it frees nothing and must be missing from the expected rows.
    home.make_dir("Library/Developer/Xcode/DerivedData/Empty-def");
    EXPECT_EQ(rows_of(home, scan_xcode_junk(home.path(), FolderListings{}, kGo)),
              (std::vector<std::string>{
                  "Library/Developer/Xcode/Archives/2026-01-01 | 2026-01-01 | App archive (used for distribution) | not selected",
                  "Library/Developer/Xcode/DerivedData/App-abc | App-abc | Xcode build products & indexes (regenerated) | selected",
                  "Library/Developer/Xcode/iOS DeviceSupport/17.2 | 17.2 | Cached device symbols (re-downloaded when needed) | "
                  "selected",
              }));
}

// Files and folders alike are rows; an empty one frees nothing and gives none.
TEST(ScanMailDownloadsAndBackups, EntriesAreUnselectedRowsLargestFirst)
{
    FakeHome home;
    const fs::path downloads = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
    home.write_sized(downloads / "report.pdf", 4096);
    // The folder is sized by what it contains: 8192 bytes in scan.png put "Folder" ahead of the
    // 4096-byte report.pdf.
    home.write_sized(downloads / "Folder/scan.png", 8192);
    home.write_text(downloads / "empty.txt", "");
    const fs::path backups = "Library/Application Support/MobileSync/Backup";
    home.write_sized(backups / "device-1/Manifest.db", 4096);
    EXPECT_EQ(rows_of(home, scan_mail_downloads(home.path(), FolderListings{}, kGo)),
              (std::vector<std::string>{(downloads / "Folder").string() + " | Folder | Mail attachment download | not selected",
                                        (downloads / "report.pdf").string() + " | report.pdf | Mail attachment download | not selected"}));
    // The whole device folder is one row, since a backup is removed as a unit; Manifest.db inside
    // it never appears. Like the mail attachments, it is user data and so starts unselected.
    EXPECT_EQ(rows_of(home, scan_ios_backups(home.path(), FolderListings{}, kGo)),
              (std::vector<std::string>{(backups / "device-1").string()
                                        + " | device-1 | iOS device backup (your data \u2014 review before removing) | not selected"}));
}

}  // namespace
}  // namespace brisklane::junk
