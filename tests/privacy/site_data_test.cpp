/*
 * Checks how browser storage folders are matched to sites, listed and cleared. Folder names are
 * first turned into sites on their own. The fixture then lays out Chrome and Brave profiles in a
 * fake home, and the tests list them, clear chosen paths and restore them from the cleanup
 * history. Clearing takes paths as plain strings, so much of the work here is proving which of
 * them are turned down, and that a refusal does not stop the other paths from being handled.
 */
#include "privacy/site_data.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "safety/history.h"
#include "safety/protected_paths.h"
#include "safety/restore.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;

struct SiteCase {
    const char* name;
    const char* entry;
    const char* site;  // nullptr: no site
};
// Has to share the namespace of SiteCase for GoogleTest to pick it up; it makes a failure show the
// case name.
void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }
class SiteOfStoreEntry : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteOfStoreEntry, DerivesTheSiteFromTheFolderName)
{
    const auto site = site_of_store_entry(GetParam().entry);
    // The null case needs its own branch, because comparing a string with a null character pointer
    // is undefined.
    if (GetParam().site == nullptr)
        EXPECT_FALSE(site) << *site;
    else
        EXPECT_EQ(site, GetParam().site);
}

// The text before the first underscore is the scheme, and a last underscore followed by a number
// is a port. So "https_site.test_0.indexeddb.leveldb" loses its ending, then "https", then "_0",
// leaving "site.test". In "https_a_b" the b is no number, so "a_b" stays whole. Schemes other than
// http and https remain in front of the site, and a name without an underscore or without a host
// gives no site.
INSTANTIATE_TEST_SUITE_P(Names, SiteOfStoreEntry, ::testing::Values(
    SiteCase{"https_leveldb", "https_site.test_0.indexeddb.leveldb", "site.test"},
    SiteCase{"https_blob", "https_site.test_0.indexeddb.blob", "site.test"},
    SiteCase{"extension_scheme", "chrome-extension_abcdef_0.indexeddb.leveldb", "chrome-extension://abcdef"},
    SiteCase{"http_port", "http_intranet_8080.indexeddb.leveldb", "intranet"},
    SiteCase{"underscore_in_host", "https_a_b.indexeddb.leveldb", "a_b"},
    SiteCase{"trailing_underscore_stays", "https_site.test_.indexeddb.leveldb", "site.test_"},
    SiteCase{"empty_scheme", "_site.test_0.indexeddb.leveldb", "://site.test"},
    SiteCase{"cache_hash_without_underscore", "0a1b2c3d4e", nullptr},
    SiteCase{"empty_host", "https__0", nullptr},
    SiteCase{"plain_name_with_scheme", "https_site.test", "site.test"}),
    [](const ::testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

// Passing the layout explicitly lets the .config paths below apply whatever system runs the tests.
constexpr auto kLinux = BrowserLayout::Linux;

class SiteData : public ::testing::Test {
protected:
    // pgrep exits with 1 when no process matches, so browsers count as not running unless a test
    // installs something else.
    SiteData() { fakes_.install("pgrep", FakeToolSpec{.exit_code = 1}); }

    // Writes one log file of the given size and returns the folder around it, which is the unit
    // that gets listed and cleared. The root is relative to the fake home.
    fs::path store_entry(const fs::path& root, const char* profile, const char* store, const char* name, std::uint64_t size)
    {
        return home_.write_sized(root / profile / store / name / "000003.log", size).parent_path();
    }

    FakeHome home_;
    FakeTools fakes_;
};

// Eight folders lead to three entries. Three of them merge into one for Chrome's Default profile,
// 3 * 4096 bytes, and two more stand alone. The hash name, the host that is not UTF-8 and the
// protected folder are left out.
TEST_F(SiteData, GroupsBySiteAndListsLargestFirstThenByBrowserName)
{
    const fs::path chrome = ".config/google-chrome";
    const fs::path brave = ".config/BraveSoftware/Brave-Browser";
    const auto leveldb = store_entry(chrome, "Default", "IndexedDB", "https_site.test_0.indexeddb.leveldb", 4096);
    const auto blob = store_entry(chrome, "Default", "IndexedDB", "https_site.test_0.indexeddb.blob", 4096);
    const auto worker = store_entry(chrome, "Default", "Service Worker/CacheStorage", "https_site.test_0", 4096);
    store_entry(chrome, "Profile 1", "IndexedDB", "https_site.test_0.indexeddb.leveldb", 4096);
    store_entry(brave, "Default", "IndexedDB", "https_site.test_0.indexeddb.leveldb", 4096);
    store_entry(chrome, "Default", "Service Worker/CacheStorage", "0a1b2c3d", 4096);  // a hash, no site
    store_entry(chrome, "Default", "IndexedDB", "https_b\xFF.test_0.indexeddb.leveldb", 4096);
    const auto shielded = store_entry(chrome, "Default", "IndexedDB", "https_bank.test_0.indexeddb.leveldb", 4096);
    // Protection has to be in place before the listing, which then omits this site entirely.
    ASSERT_TRUE(safety::add_protected_path(shielded.string()));

    const auto entries = list_site_data(home_.path().string(), kLinux);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].browser, "Google Chrome");
    EXPECT_EQ(entries[0].profile, "Default");
    EXPECT_EQ(entries[0].host, "site.test");
    ASSERT_EQ(entries[0].paths.size(), 3U);
    // The two IndexedDB folders are compared as a set because a directory may be read in any
    // order. The count asserted above makes begin() + 2 valid.
    EXPECT_EQ(std::set<fs::path>(entries[0].paths.begin(), entries[0].paths.begin() + 2), (std::set<fs::path>{leveldb, blob}));
    EXPECT_EQ(entries[0].paths[2], worker) << "the IndexedDB store is listed before the workers' cache";
    EXPECT_EQ(entries[0].size, 3 * 4096U);
    // Equal sizes keep the key order: Brave before Google Chrome, whatever the table order.
    EXPECT_EQ(entries[1].browser, "Brave");
    EXPECT_EQ(entries[2].browser, "Google Chrome");
    EXPECT_EQ(entries[2].profile, "Profile 1");
    EXPECT_EQ(core::Json(entries[1]).dump(),
              R"({"browser":"Brave","running":false,"profile":"Default","host":"site.test","paths":[")"
                  + (home_.path() / brave / "Default/IndexedDB/https_site.test_0.indexeddb.leveldb").string() + R"("],"size":4096})");
    // Chrome has two profiles here but is checked once, and Brave once.
    EXPECT_EQ(fakes_.calls("pgrep").size(), 2U) << "one check per browser with a data folder";
    EXPECT_TRUE(list_site_data(std::nullopt, kLinux).empty());
}

TEST_F(SiteData, ClearMovesRecognisedStorageAndRefusesEverythingElse)
{
    const fs::path chrome = ".config/google-chrome";
    const auto site = store_entry(chrome, "Default", "IndexedDB", "https_site.test_0.indexeddb.leveldb", 8192);
    const auto worker = store_entry(chrome, "Profile 1", "Service Worker/CacheStorage", "https_site.test_0", 4096);
    const fs::path profile = home_.path() / chrome / "Default";
    const fs::path document = home_.write_sized("Documents/IndexedDB/notes.txt", 4096);
    // Each path must be refused from its spelling or place. The "./" form is turned down although
    // it would resolve into a real store, and so is the store folder itself, which would take
    // every site with it.
    const std::vector<std::string> refused{
        (profile / "IndexedDB/..").string(),                  // names the profile folder
        (profile / "IndexedDB/./https_x_0.indexeddb.leveldb").string(),
        "Default/IndexedDB/https_site.test_0.indexeddb.leveldb",  // relative
        document.string(),                                    // an IndexedDB folder of no browser
        (home_.path() / chrome / "System Profile/IndexedDB/https_x_0").string(),
        (profile / "IndexedDB").string(),
    };
    // Good paths stand at both ends with the refused and the missing one between them, so the last
    // being cleared proves that nothing before it ended the run.
    std::vector<std::string> paths{site.string()};
    paths.insert(paths.end(), refused.begin(), refused.end());
    paths.push_back((profile / "IndexedDB/https_gone.test_0.indexeddb.leveldb").string());  // recognised, missing: skipped
    paths.push_back(worker.string());

    // The call reports an error even though part of the work was done, so a failure does not mean
    // that nothing was moved.
    auto cleared = clear_site_data(paths, home_.path().string(), kLinux);
    ASSERT_FALSE(cleared);
    // One message per refused path, in input order and joined by "; ". The missing path adds none.
    std::string expected;
    for (const std::string& path : refused)
        expected += (expected.empty() ? "" : "; ") + ("Refusing to clear '" + path + "': not a recognised per-site storage directory");
    EXPECT_EQ(cleared.error(), expected);
    EXPECT_FALSE(fs::exists(site));
    EXPECT_FALSE(fs::exists(worker));
    EXPECT_TRUE(fs::exists(profile / "IndexedDB"));
    EXPECT_TRUE(fs::exists(document));
    // Cleared storage is moved to the trash under its own folder name, not deleted.
    EXPECT_TRUE(fs::exists(home_.trash() / site.filename()));

    const auto again = store_entry(chrome, "Default", "IndexedDB", "https_again.test_0.indexeddb.leveldb", 4096);
    auto freed = clear_site_data({again.string()}, home_.path().string(), kLinux);
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_EQ(*freed, 4096U);
    // The folder is already gone, but a recognised missing path is merely skipped, so the failure
    // here comes from the absent home.
    EXPECT_FALSE(clear_site_data({again.string()}, std::nullopt, kLinux)) << "no HOME, no browser folders";
}

// A site's storage comes back from History like every other removal.
TEST_F(SiteData, ClearRecordsOneSessionThatRestoreBringsBack)
{
    const fs::path chrome = ".config/google-chrome";
    const auto site = store_entry(chrome, "Default", "IndexedDB", "https_site.test_0.indexeddb.leveldb", 8192);
    const auto worker = store_entry(chrome, "Default", "Service Worker/CacheStorage", "https_site.test_0", 4096);
    // The result is the sum over both stores, 12288 bytes.
    auto freed = clear_site_data({site.string(), worker.string()}, home_.path().string(), kLinux);
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_EQ(*freed, 8192U + 4096U);
    EXPECT_FALSE(fs::exists(site));

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    // Both paths were cleared by one call and therefore share one session; this relies on the
    // history being empty when the test starts.
    ASSERT_EQ(sessions->size(), 1U);
    EXPECT_EQ(sessions->front().cleanup_type, "browser_sweep");
    EXPECT_EQ(sessions->front().deleted_files.size(), 2U);
    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 2U);
    // Looking for the log files, not just their folders, shows that the contents came back as
    // well.
    EXPECT_TRUE(fs::exists(site / "000003.log"));
    EXPECT_TRUE(fs::exists(worker / "000003.log"));
}

// A profile that is a link into ~/Documents holds the user's own IndexedDB folder there.
TEST_F(SiteData, StoresReachedThroughALinkAreNeitherListedNorCleared)
{
    const fs::path chrome = ".config/google-chrome";
    const fs::path mine = home_.write_sized("Documents/IndexedDB/https_site.test_0.indexeddb.leveldb/000003.log", 4096);
    // The browser folder must exist before the link can be created inside it.
    fs::create_directories(home_.path() / chrome);
    fs::create_directory_symlink(home_.path() / "Documents", home_.path() / chrome / "Default");
    const auto real = store_entry(chrome, "Profile 1", "IndexedDB", "https_site.test_0.indexeddb.leveldb", 4096);

    const auto entries = list_site_data(home_.path().string(), kLinux);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].profile, "Profile 1");

    // Spelled exactly like a valid store path, so the text alone cannot expose it; the link on
    // disk has to be noticed.
    const std::string linked = (home_.path() / chrome / "Default/IndexedDB/https_site.test_0.indexeddb.leveldb").string();
    auto cleared = clear_site_data({linked, real.string()}, home_.path().string(), kLinux);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Refusing to clear '" + linked + "': not a recognised per-site storage directory");
    // The user's file behind the link has to survive the call.
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(real)) << "the real profile's site is cleared beside the refused one";
}

}  // namespace
}  // namespace brisklane::privacy
