/*
 * Runs the junk command over a fixture home whose contents and sizes are known, first as a listing
 * and then with cleaning switched on. The expected paths are written out by hand, so a scan that
 * marks the wrong item as safe cannot confirm itself. The apply test goes full circle: items leave
 * their place, appear in one history session and come back through the restore.
 */
#include "cli/junk_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/text_format.h"
#include "cli_harness.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/junk_home.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::JunkFixtureHome;
using testing_support::JunkFixtureSizes;
using junk::JunkCategoryId;

// Each test gets a new home and a new capture, so what one test moves is not missing in the next.
// SetUp directs the search for installed applications to the fixture; otherwise the machine's own
// applications could change the listing.
class JunkCommand : public ::testing::Test {
protected:
    JunkFixtureHome fixture;
    CapturedRun run;

    void SetUp() override { run.context.applications_root = fixture.applications_root(); }
};

TEST_F(JunkCommand, ListsEveryCategoryWithTheSizeTheFixtureHolds)
{
    const auto expected = testing_support::junk_fixture_category_totals();
    EXPECT_EQ(run_junk(run.context, Junk{false}), 0) << run.err.str();
    const std::string out = run.out.str();
    EXPECT_TRUE(out.starts_with("Junk Cleaner\n\n  ")) << out;
    // Starting at 0 works for the first heading too: the title stands before it, so its position
    // is above 0. Each later heading must lie further on, which checks the order of the categories
    // along with their sizes.
    std::size_t previous = 0;
    std::uint64_t total = 0;
    for (const auto& [id, size] : expected) {
        const std::string header = "\n  " + std::string(junk::category_label(id)) + " (" + format_size(size) + ")\n";
        const auto at = out.find(header);
        EXPECT_NE(at, std::string::npos) << header;
        EXPECT_GT(at, previous) << header << " is out of order";
        // A missing heading keeps the last known position. Storing npos would make each heading
        // after it fail the order check as well.
        previous = at == std::string::npos ? previous : at;
        total += size;
    }
    EXPECT_EQ(out.find(std::string(junk::category_label(JunkCategoryId::LanguagePacks))), std::string::npos);
    EXPECT_NE(out.find("\n  " + format_size(total) + " total ("), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("  DRY RUN — nothing was deleted. Re-run with --apply to clean safe items.\n"));
    // A dry run must not leave a session behind.
    EXPECT_TRUE(safety::list_cleanup_history().value_or(std::vector<safety::CleanupSession>{}).empty());
}

// What the fixture holds that is safe by default, read from its layout (tests/support/junk_home.h)
// rather than from the scan's own flags: each path is what --apply must move.
std::vector<std::string> fixture_safe_paths(const fs::path& home)
{
    std::vector<std::string> paths;
    for (const char* relative : {
             "Library/Caches/com.example.editor",                  // user-caches
             "Library/Logs/app.log", "Library/Logs/empty.log",     // user-logs
             "Downloads/Old Installer.dmg",                        // download-junk
             "Library/Developer/Xcode/DerivedData/MyApp-abc",      // xcode-junk, DerivedData only
             "Library/Caches/Homebrew",                            // developer-caches "Homebrew downloads"
             "Library/Application Support/Slack/Cache",            // app-caches
             "Library/Caches/com.acme.studio",                     // installed-app-caches: both targets
             "Library/Application Support/Acme Studio/Cache",
             "Library/Caches/Firefox",                             // browser-caches
         })
        paths.push_back((home / relative).string());
    // Sorted so that it can be compared directly with the recorded paths, which are sorted in the
    // same way.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The fixture's items that are not selected by default; --apply must leave them in place.
const std::vector<std::string> kFixtureKeptPaths{
    "Downloads/OldProject", ".Trash/old.txt", "Downloads/movie.mov",
    "Library/Containers/com.apple.mail/Data/Library/Mail Downloads/report.pdf",
    "Library/Application Support/MobileSync/Backup/device-1", "Library/Developer/Xcode/Archives/2026-01-01",
    "Documents/EmptyFolder", "Documents/zero.txt", "Projects/old",
};

// --apply moves exactly the fixture's safe items, under one "cli_junk" session that the
// application's restore can undo.
TEST_F(JunkCommand, ApplyTrashesTheSafeItemsUnderARestorableSession)
{
    const auto safe = fixture_safe_paths(fixture.home());

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_EQ(run.err.str(), "");
    // Adds up whole categories except for Xcode, where only DerivedData counts, with 24576 bytes:
    // the archive in the same category is not safe and stays. Sizes come from the fixture's
    // constants, not from the scan.
    const std::uint64_t safe_bytes = JunkFixtureSizes::user_caches + JunkFixtureSizes::user_logs
        + JunkFixtureSizes::download_junk + 24576 /* DerivedData */ + JunkFixtureSizes::developer_caches + JunkFixtureSizes::app_caches
        + JunkFixtureSizes::installed_app_caches + JunkFixtureSizes::browser_caches;
    EXPECT_TRUE(run.out.str().ends_with("  Cleaned " + format_size(safe_bytes) + " — moved to Trash (recoverable).\n"))
        << run.out.str();
    // symlink_status looks at the entry itself without following it, so a link whose target is
    // gone would still count as present.
    for (const auto& path : safe)
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " was not moved";
    for (const auto& relative : kFixtureKeptPaths)
        EXPECT_TRUE(fs::exists(fs::symlink_status(fixture.home() / relative))) << relative << " was moved without being safe";

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    const safety::CleanupSession& session = sessions->front();
    EXPECT_EQ(session.cleanup_type, "cli_junk");
    std::vector<std::string> recorded;
    for (const auto& file : session.deleted_files)
        recorded.push_back(file.original_path);
    std::sort(recorded.begin(), recorded.end());
    // Comparing the full lists catches a path that is missing, one too many or recorded twice. An
    // application with two cache folders appears with both, since the session records the targets.
    EXPECT_EQ(recorded, safe);

    auto restored = safety::restore_session(session.session_id);
    ASSERT_TRUE(restored) << restored.error();
    // The count and the paths are both checked: the number alone would not show whether each item
    // returned to its old place.
    EXPECT_EQ(*restored, safe.size());
    for (const auto& path : safe)
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " did not come back";
}

// Safari's cache is a browser-caches row the guard refuses (macOS manages it): it is neither
// listed nor counted nor handed to the clean, so an ordinary --apply succeeds.
TEST_F(JunkCommand, ItemsTheGuardRefusesAreNeitherListedNorCleaned)
{
    // Added on top of the normal fixture. If it were counted, the Browser Caches heading would be
    // 8192 bytes larger than the fixture's constant; if it were passed on to the clean, the
    // refusal could show in the status or on stderr, which is why both are checked.
    const fs::path safari = fixture.fake_home().write_sized("Library/Caches/com.apple.Safari/Cache.db", 8192);

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_EQ(run.err.str(), "");
    EXPECT_EQ(run.out.str().find("com.apple.Safari"), std::string::npos) << run.out.str();
    EXPECT_NE(run.out.str().find("  Browser Caches (" + format_size(JunkFixtureSizes::browser_caches) + ")\n"),
              std::string::npos) << run.out.str();
    EXPECT_TRUE(fs::exists(safari));
}

}  // namespace
}  // namespace brisklane::cli
