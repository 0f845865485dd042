/*
 * Checks how browser traces are found, sized, swept and restored. Each test lays out browser
 * profiles in a fake home, lets scan_browser_privacy list them by category, and hands paths to
 * sweep_browser_paths, which judges every path anew whether or not a scan listed it. A sweep moves
 * the accepted paths away under one recorded session that restore_session can undo. A fake pgrep
 * answers whether a browser is running, so the machine's own browsers have no say. Many tests
 * check both sides: what must go and what must still be there.
 */
#include "privacy/browser_traces.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "privacy_fixtures.h"
#include "core/wire_path.h"
#include "safety/cleanup_session.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "safety/restore.h"
#include "safety/sizes.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using fixtures::write_sqlite;
using testing_support::FakeHome;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;

// The layout is named outright, so these tests expect the same folders on whatever system they
// run.
constexpr auto kLinux = BrowserLayout::Linux;
// These roots are relative to the home folder. Chrome has two, one for data and one for caches, so
// a profile's traces lie in both.
const fs::path kChrome = ".config/google-chrome";
const fs::path kChromeCache = ".cache/google-chrome";
const fs::path kFirefox = ".mozilla/firefox";

// Browser profiles as the browsers lay them out on Linux: SQLite history and cookie databases,
// cache folders in whole blocks (so their sizes are exact), site storage folders.
void lay_out_chrome(const FakeHome& home, const fs::path& profile)
{
    write_sqlite(home.path() / kChrome / profile / "History",
                 "CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT, visit_count INTEGER);"
                 "INSERT INTO urls(url, title, visit_count) VALUES('https://site.test/', 'Site', 3);");
    write_sqlite(home.path() / kChrome / profile / "Network/Cookies",
                 "CREATE TABLE cookies(host_key TEXT, name TEXT, value TEXT);"
                 "INSERT INTO cookies VALUES('.site.test', 'session', 'abc');");
    // One profile's cache comes to 16384 bytes from three folders: 8192 here, 4096 below the cache
    // root and 4096 in the service worker's CacheStorage. Its site storage adds 4096.
    home.write_sized(kChrome / profile / "GPUCache/data_0", 8192);
    home.write_sized(kChromeCache / profile / "Cache/Cache_Data/f_000001", 4096);
    home.write_sized(kChrome / profile / "IndexedDB/https_site.test_0.indexeddb.leveldb/000003.log", 4096);
    home.write_sized(kChrome / profile / "Service Worker/CacheStorage/0a1b/index", 4096);
}

void lay_out_firefox(const FakeHome& home)
{
    // Firefox's profile folders have free names, so the scan learns from this file where the
    // profile lies. No cache is laid out, and so none may be reported for it.
    home.write_text(kFirefox / "profiles.ini", "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\nDefault=1\n");
    const fs::path f = kFirefox / "abc.default-release";
    write_sqlite(home.path() / f / "places.sqlite", "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT);"
                                                    "INSERT INTO moz_places(url) VALUES('https://site.test/');");
    write_sqlite(home.path() / f / "cookies.sqlite", "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, host TEXT, name TEXT);"
                                                     "INSERT INTO moz_cookies(host, name) VALUES('site.test', 'session');");
    home.write_sized(f / "storage/default/https+++site.test/ls/data.sqlite", 4096);
}

// The ids in the report's own order, so a comparison checks the order as well as the set.
std::vector<std::string> ids(const BrowserPrivacyReport& report)
{
    std::vector<std::string> out;
    for (const auto& category : report.categories)
        out.push_back(category.id);
    return out;
}

// The reference points into the report, which must outlive it. A missing id throws, which ends the
// test with the name it looked for.
const PrivacyCategory& category(const BrowserPrivacyReport& report, std::string_view id)
{
    for (const auto& c : report.categories)
        if (c.id == id)
            return c;
    throw std::out_of_range("no category " + std::string(id));
}

// gtest builds this anew for each test, so no test sees another's home folder or fake tools.
class BrowserTraces : public ::testing::Test {
protected:
    // pgrep exits with 1 when nothing matches, so browsers count as closed unless a test installs
    // another answer.
    BrowserTraces() { fakes_.install("pgrep", FakeToolSpec{.exit_code = 1}); }

    // On an error this marks the test as failed and returns an empty list, so there is no value to
    // misread. Tests that index into the result check its size first.
    std::vector<BrowserPrivacyReport> scan(const BrowserScanOptions& options = {.layout = kLinux})
    {
        auto reports = scan_browser_privacy(home_.path().string(), options);
        EXPECT_TRUE(reports) << reports.error();
        return reports ? *reports : std::vector<BrowserPrivacyReport>{};
    }

    FakeHome home_;
    FakeTools fakes_;
};

TEST_F(BrowserTraces, ScanSizesEachCategoryOfChromiumAndFirefoxProfiles)
{
    lay_out_chrome(home_, "Default");
    lay_out_chrome(home_, "Profile 1");
    lay_out_firefox(home_);

    const auto reports = scan();
    ASSERT_EQ(reports.size(), 2U);
    const BrowserPrivacyReport& chrome = reports[0];
    EXPECT_EQ(chrome.browser, "Google Chrome");
    EXPECT_FALSE(chrome.running);
    EXPECT_EQ(ids(chrome), (std::vector<std::string>{"history", "cookies", "cache", "local-storage"}));
    const fs::path root = home_.path() / kChrome;
    const fs::path cache_root = home_.path() / kChromeCache;
    // Goes profile by profile, and within each the data folder's entries come before those of the
    // cache folder.
    EXPECT_EQ(category(chrome, "cache").paths,
              (std::vector<fs::path>{root / "Default/GPUCache", root / "Default/Service Worker/CacheStorage",
                                     cache_root / "Default/Cache", root / "Profile 1/GPUCache",
                                     root / "Profile 1/Service Worker/CacheStorage", cache_root / "Profile 1/Cache"}));
    // Two profiles of 16384 bytes make 32768.
    EXPECT_EQ(category(chrome, "cache").size, 2 * (8192 + 4096 + 4096));
    EXPECT_EQ(category(chrome, "local-storage").size, 2 * 4096);
    EXPECT_EQ(category(chrome, "cookies").paths, (std::vector<fs::path>{root / "Default/Network/Cookies", root / "Profile 1/Network/Cookies"}));
    // SQLite decides how large its files are, so the test asks just for more than nothing.
    EXPECT_GT(category(chrome, "history").size, 0U);

    // Firefox's history shares places.sqlite with the bookmarks: it is shown as kept, and why.
    const BrowserPrivacyReport& firefox = reports[1];
    EXPECT_EQ(firefox.browser, "Firefox");
    // History is listed even though it is not swept; the cache is absent because the layout has
    // none.
    EXPECT_EQ(ids(firefox), (std::vector<std::string>{"history", "cookies", "local-storage"}));
    // value_or puts "swept" into the failure text if the reason is missing.
    EXPECT_EQ(category(firefox, "history").kept.value_or("swept"), "bookmarks");
    EXPECT_FALSE(category(firefox, "cookies").kept);
    EXPECT_GT(category(firefox, "cookies").size, 0U);
    EXPECT_EQ(category(firefox, "local-storage").size, 4096U);
    // The reason for keeping a category goes out as the last key of its object.
    const std::string firefox_json = core::Json(firefox.categories.front()).dump();
    EXPECT_TRUE(firefox_json.starts_with(R"({"id":"history","label":"History","paths":[)")) << firefox_json;
    EXPECT_TRUE(firefox_json.ends_with(R"(,"kept":"bookmarks"})")) << firefox_json;

    const std::string json = core::Json(chrome).dump();
    EXPECT_TRUE(json.starts_with(R"({"browser":"Google Chrome","running":false,"categories":[{"id":"history","label":"History","paths":[)"))
        << json;  // no icon: the key is left out, not null
}

TEST_F(BrowserTraces, SweepMovesTheSelectionUnderOneSessionThatRestoreBringsBack)
{
    lay_out_chrome(home_, "Default");
    const auto reports = scan();
    ASSERT_EQ(reports.size(), 1U);
    // The request is made of the paths the scan reported, as a user ticking the whole cache
    // category would send it.
    std::vector<std::string> selected;
    for (const fs::path& path : category(reports[0], "cache").paths)
        selected.push_back(path.string());

    // The second argument asks for a dry run: it gives the sizes and moves nothing, which the
    // check on the Cache folder confirms.
    auto preview = sweep_browser_paths(selected, true, home_.path().string(), kLinux);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["total_bytes"], 8192 + 4096 + 4096);
    EXPECT_TRUE(fs::exists(home_.path() / kChromeCache / "Default/Cache"));

    auto swept = sweep_browser_paths(selected, false, home_.path().string(), kLinux);
    ASSERT_TRUE(swept) << swept.error();
    // A real sweep without any refusal answers with an empty object.
    EXPECT_EQ(swept->dump(), "{}");
    for (const std::string& path : selected)
        EXPECT_FALSE(fs::exists(path)) << path;
    // The history was not in the selection and has to survive, though it lies in the same profile.
    EXPECT_TRUE(fs::exists(home_.path() / kChrome / "Default/History"));

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    // Three paths in one call make one session, so one restore brings all of them back.
    ASSERT_EQ(sessions->size(), 1U);
    EXPECT_EQ(sessions->front().cleanup_type, "browser_sweep");
    // The entries are the three paths asked for, not the files inside them; the restore counts the
    // same way.
    EXPECT_EQ(sessions->front().deleted_files.size(), 3U);

    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 3U);
    // The files inside the folders are checked as well, not just that the folders are back.
    EXPECT_TRUE(fs::exists(home_.path() / kChromeCache / "Default/Cache/Cache_Data/f_000001"));
    EXPECT_TRUE(fs::exists(home_.path() / kChrome / "Default/GPUCache/data_0"));
}

TEST_F(BrowserTraces, RunningOwnerRefusesTheSweepAndItsDryRun)
{
    lay_out_chrome(home_, "Default");
    lay_out_firefox(home_);
    // Exit code 0 means a match, so from here on every browser asked about counts as running. This
    // replaces the answer the fixture installed.
    fakes_.install("pgrep", FakeToolSpec{.exit_code = 0});
    // Firefox's path comes first, yet the refusal names Chrome first: the names follow the
    // browsers' order, not the request's.
    const std::vector<std::string> paths{(home_.path() / kFirefox / "abc.default-release/cookies.sqlite").string(),
                                         (home_.path() / kChromeCache / "Default/Cache").string()};
    const std::string refusal =
        "Close Google Chrome and Firefox first — its data files are in use. Quit the browser, then sweep.";
    // The dry run is refused as well, so a preview never promises a sweep that would then be
    // turned down.
    for (bool dry_run : {true, false}) {
        auto swept = sweep_browser_paths(paths, dry_run, home_.path().string(), kLinux);
        ASSERT_FALSE(swept);
        EXPECT_EQ(swept.error(), refusal);
    }
    for (const std::string& path : paths)
        EXPECT_TRUE(fs::exists(path)) << path;
    // The scan still works with the browser open; it reports the state and leaves the refusal to
    // the sweep.
    EXPECT_TRUE(scan().front().running);
}

// A path outside every browser's folders is refused alone; the browser's own paths beside it
// are swept, and the answer names the refused one.
TEST_F(BrowserTraces, SweepRefusesEachPathOutsideEveryBrowsersFoldersAlone)
{
    lay_out_chrome(home_, "Default");
    const fs::path document = home_.write_sized("Documents/taxes.pdf", 4096);
    const std::string prefix = "Refusing to sweep '";
    const std::string suffix = "': not inside a browser's data folders";
    const fs::path cache = home_.path() / kChrome / "Default/GPUCache";
    // One path for each way of being outside: an unrelated file, a path that climbs out with "..",
    // one with a "." in it although it points to a cache folder, the whole data folder, and a
    // relative path.
    const std::vector<std::string> refused{document.string(),
                                           (home_.path() / kChrome / "Default/../../../Documents/taxes.pdf").string(),
                                           (home_.path() / kChrome / "./Default/Cache").string(),
                                           (home_.path() / kChrome).string(),  // the whole data folder
                                           "Documents/taxes.pdf"};
    std::vector<std::string> paths{cache.string()};
    paths.insert(paths.end(), refused.begin(), refused.end());
    std::string expected;
    // Refusals are joined with "; " in the order of the request.
    for (const std::string& path : refused)
        expected += (expected.empty() ? "" : "; ") + prefix + path + suffix;

    // In the dry run the refusals are warnings beside a normal answer, and "paths" holds what
    // would be swept.
    auto preview = sweep_browser_paths(paths, true, home_.path().string(), kLinux);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["paths"], core::Json::array({cache.string()}));
    EXPECT_EQ((*preview)["warnings"].size(), refused.size());
    EXPECT_EQ((*preview)["warnings"][0], prefix + document.string() + suffix);

    // The real sweep reports the same refusals as its error although it did sweep the accepted
    // path. A caller must not take this error to mean that nothing was moved.
    auto swept = sweep_browser_paths(paths, false, home_.path().string(), kLinux);
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error(), expected);
    EXPECT_FALSE(fs::exists(cache)) << "the browser's own path is swept beside the refused ones";
    EXPECT_TRUE(fs::exists(document));
    EXPECT_TRUE(fs::exists(home_.path() / kChrome / "Default/History"));

    // The first profile's cache is gone by now, so a fresh one is needed.
    lay_out_chrome(home_, "Profile 1");
    const std::string other = (home_.path() / kChrome / "Profile 1/GPUCache").string();
    // Without a home folder there are no browser folders to compare with, so even a genuine cache
    // path is refused.
    auto without_home = sweep_browser_paths({other}, false, std::nullopt, kLinux);
    ASSERT_FALSE(without_home);
    EXPECT_EQ(without_home.error(), prefix + other + suffix);
    EXPECT_TRUE(fs::exists(other));

    // An empty request is a success, not an error.
    auto nothing = sweep_browser_paths({}, false, home_.path().string(), kLinux);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(nothing->dump(), "{}");
}

// A browser's folders also hold what the user keeps; a request may name only the kinds of
// traces the scan lists, wherever it lies in those folders.
TEST_F(BrowserTraces, SweepRefusesWhatTheUserKeepsInTheBrowsersFolders)
{
    lay_out_chrome(home_, "Default");
    lay_out_firefox(home_);
    const fs::path chrome = home_.path() / kChrome;
    const fs::path firefox = home_.path() / kFirefox / "abc.default-release";
    // The list mixes files inside a profile with files that lie above the profiles. places.sqlite
    // is among them because Firefox's history shares it with the bookmarks.
    const std::vector<fs::path> kept{home_.write_text(kChrome / "Default/Bookmarks", "{\"roots\":{}}"),
                                     home_.write_text(kChrome / "Default/Login Data", "passwords"),
                                     home_.write_text(kChrome / "Local State", "{}"),
                                     firefox / "places.sqlite",
                                     home_.write_text(kFirefox / "abc.default-release/logins.json", "{}"),
                                     home_.path() / kFirefox / "profiles.ini"};
    const fs::path cache = chrome / "Default/GPUCache";
    std::vector<std::string> paths{cache.string()};
    std::string expected;
    for (const fs::path& path : kept) {
        paths.push_back(path.string());
        // This wording differs from the one for paths outside the folders: these lie in the right
        // place but are the wrong kind of file.
        expected += (expected.empty() ? "" : "; ") + ("Refusing to sweep '" + path.string() + "': not a kind of browser data");
        expected += " the sweep clears";
    }
    auto swept = sweep_browser_paths(paths, false, home_.path().string(), kLinux);
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error(), expected);
    for (const fs::path& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(cache)) << "the listed trace beside them is swept";
}

// A profile folder that profiles.ini names by its Latin-1 bytes, with its cookie database.
fs::path lay_out_latin1_firefox(const FakeHome& home)
{
    // E9 is "é" in Latin-1. In UTF-8 it opens a three-byte sequence, which the "." after it
    // breaks, so the name is not valid UTF-8.
    const std::string profile = "caf\xE9.default";
    home.write_text(kFirefox / "profiles.ini", "[Profile0]\nPath=" + profile + "\nDefault=1\n");
    const fs::path cookies = home.path() / kFirefox / profile / "cookies.sqlite";
    write_sqlite(cookies, "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, host TEXT);");
    return cookies;
}

// A trace whose name is not UTF-8 is listed with the rest in the wire form, and the form sent
// back is accepted as those very bytes.
TEST_F(BrowserTraces, ATraceWhoseNameIsNotUtf8IsListedInTheWireForm)
{
    const fs::path cookies = lay_out_latin1_firefox(home_);
    lay_out_chrome(home_, "Default");

    const auto reports = scan();
    ASSERT_EQ(reports.size(), 2U) << "one name that is not UTF-8 hid a browser";
    // Chrome comes first in the report, so Firefox is at index 1. The paths inside the program
    // keep the raw bytes; the wire form appears only in the JSON.
    EXPECT_EQ(category(reports[1], "cookies").paths, std::vector<fs::path>{cookies});
    const core::Json json = reports[1];
    // Index 0 is the cookies category, as this profile holds nothing else.
    const std::string wire = json.at("categories").at(0).at("paths").at(0).get<std::string>();
    // On the wire the byte becomes a NUL followed by its two hex digits. The length 3 is given
    // because a string built from the bare literal would end at the NUL.
    EXPECT_EQ(wire, (home_.path() / kFirefox).string() + "/caf" + std::string("\0E9", 3) + ".default/cookies.sqlite");
    EXPECT_NO_THROW((void)json.dump());

    // The way back: the wire form is decoded first, and the sweep is given real bytes.
    const auto bytes = core::path_from_wire(wire);
    ASSERT_TRUE(bytes) << bytes.error();
    auto preview = sweep_browser_paths({*bytes}, true, home_.path().string(), kLinux);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_TRUE((*preview)["warnings"].empty()) << "the exact bytes were refused";
    EXPECT_GT((*preview)["total_bytes"].get<std::uint64_t>(), 0U);
}

TEST_F(BrowserTraces, ATraceWhoseNameIsNotUtf8IsSweptAndRestoredByItsBytes)
{
    const fs::path cookies = lay_out_latin1_firefox(home_);
    // native() hands over the name as the file system has it, with no conversion in between.
    auto swept = sweep_browser_paths({cookies.native()}, false, home_.path().string(), kLinux);
    ASSERT_TRUE(swept) << swept.error();
    EXPECT_FALSE(fs::exists(cookies));
    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions && sessions->size() == 1U);
    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 1U);
    EXPECT_TRUE(fs::exists(cookies)) << "restore did not bring the exact name back";
}

// What the user keeps in ~/Documents, named like a browser's traces.
void lay_out_documents(const FakeHome& home)
{
    // Each name is one the scan looks for in a Chrome or Firefox profile, so a scan that followed
    // a link here would find plenty to offer.
    home.write_text("Documents/History", "my own history notes");
    home.write_text("Documents/Cache/notes.txt", "notes");
    home.write_text("Documents/IndexedDB/https_site.test_0.indexeddb.leveldb/000003.log", "mine");
    home.write_text("Documents/Local Storage/leveldb/000003.log", "mine");
    home.write_text("Documents/Default/Cache/notes.txt", "notes");
    home.write_text("Documents/places.sqlite", "mine");
    home.write_text("Documents/cookies.sqlite", "mine");
    home.write_text("Documents/storage/notes.txt", "notes");
}

// Sorted, because a directory walk has no fixed order and the test compares two of these lists.
// The walk does not follow links to folders, which is the iterator's default.
std::vector<fs::path> files_below(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A link in a browser's folders that leads into ~/Documents, and the paths a browser's layout
// names that reach the user's files through it.
struct LinkCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)(const FakeHome& home);
    std::vector<fs::path> reached;  // relative to the home folder
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// The parent folders are created but the link's own place must be free, or making the link throws.
// The target is joined to the home folder, so the link holds an absolute path.
void link_to_documents(const FakeHome& home, const fs::path& relative, const fs::path& target = "Documents")
{
    fs::create_directories((home.path() / relative).parent_path());
    fs::create_directory_symlink(home.path() / target, home.path() / relative);
}

// The path is written as given, so a case can name a folder beside the file, an absolute path or
// one that climbs out with "..".
void firefox_ini(const FakeHome& home, const std::string& path)
{
    home.write_text(kFirefox / "profiles.ini", "[Profile0]\nName=default-release\nPath=" + path + "\nDefault=1\n");
}

class LinksOutOfTheBrowsersFolders : public BrowserTraces, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinksOutOfTheBrowsersFolders, AreNeitherOfferedNorSwept)
{
    lay_out_documents(home_);
    // Taken before the link is made and before the sweep, to compare with at the end.
    const std::vector<fs::path> documents = files_below(home_.path() / "Documents");
    // Another browser's real cache, ticked with the rest.
    const fs::path chromium_cache = home_.write_sized(".config/chromium/Default/GPUCache/data_0", 4096).parent_path();
    GetParam().make(home_);

    for (const BrowserPrivacyReport& report : scan())
        for (const PrivacyCategory& c : report.categories)
            for (const fs::path& path : c.paths)
                EXPECT_FALSE(path_lies_within(fs::weakly_canonical(path), home_.path() / "Documents"))
                    << report.browser << " offers " << path;

    std::vector<std::string> paths;
    std::string expected;
    // The cases name paths the scan would not offer, as a request can hold anything. Each one adds
    // its own refusal to the expected error.
    for (const fs::path& relative : GetParam().reached) {
        paths.push_back((home_.path() / relative).string());
        expected += (expected.empty() ? "" : "; ") + ("Refusing to sweep '" + paths.back() + "': not inside a browser's data folders");
    }
    // The genuine path goes last and adds nothing to the expected error.
    paths.push_back(chromium_cache.string());
    auto swept = sweep_browser_paths(paths, false, home_.path().string(), kLinux);
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error(), expected);
    EXPECT_EQ(files_below(home_.path() / "Documents"), documents) << "nothing of the user's moved";
    EXPECT_FALSE(fs::exists(chromium_cache)) << "the other browser's item is swept all the same";
}

// The link sits at a different level in each case: a profile, a profile's cache, the whole cache
// root, the whole data folder. In the last two no link is needed, since profiles.ini itself names
// a folder outside.
INSTANTIATE_TEST_SUITE_P(Links, LinksOutOfTheBrowsersFolders, ::testing::Values(
    LinkCase{"profile_folder", [](const FakeHome& h) { link_to_documents(h, kChrome / "Default"); },
             {kChrome / "Default/History", kChrome / "Default/Cache", kChrome / "Default/IndexedDB",
              kChrome / "Default/Local Storage"}},
    LinkCase{"cache_folder_of_a_profile",
             [](const FakeHome& h) {
                 // The profile is a real folder here, so the browser is found and the cache path
                 // alone leads out.
                 h.make_dir(kChrome / "Default");
                 link_to_documents(h, kChromeCache / "Default");
             },
             {kChromeCache / "Default/Cache"}},
    LinkCase{"cache_folder", [](const FakeHome& h) {
                 // As above, but the link replaces the cache root, one level higher.
                 h.make_dir(kChrome / "Default");
                 link_to_documents(h, kChromeCache);
             },
             {kChromeCache / "Default/Cache"}},
    LinkCase{"data_folder", [](const FakeHome& h) { link_to_documents(h, kChrome); }, {kChrome / "Default/Cache"}},
    LinkCase{"firefox_profile_folder",
             [](const FakeHome& h) {
                 // profiles.ini names a folder of the usual form; it is the folder itself that is
                 // a link.
                 firefox_ini(h, "abc.default-release");
                 link_to_documents(h, kFirefox / "abc.default-release");
             },
             {kFirefox / "abc.default-release/places.sqlite", kFirefox / "abc.default-release/cookies.sqlite",
              kFirefox / "abc.default-release/storage"}},
    LinkCase{"firefox_profile_list_names_a_folder_elsewhere",
             [](const FakeHome& h) { firefox_ini(h, (h.path() / "Documents").string()); },
             {"Documents/places.sqlite", "Documents/cookies.sqlite", "Documents/storage"}},
    LinkCase{"firefox_profile_list_climbs_out",
             [](const FakeHome& h) { firefox_ini(h, "../../Documents"); },
             {kFirefox / "../../Documents/places.sqlite"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(BrowserTraces, BrowsersWithoutTracesAreNotReported)
{
    // Folders without any trace in them, and a profile list that names no profile, must not bring
    // up a browser.
    fs::create_directories(home_.path() / kChrome / "System Profile");
    home_.write_text(kFirefox / "profiles.ini", "[General]\nStartWithLastProfile=1\n");
    fs::create_directories(home_.path() / kFirefox / "Profiles/abc.release");
    EXPECT_TRUE(scan().empty());

    // Only the cache folder outside the data folder holds anything.
    fs::create_directories(home_.path() / kChrome / "Default");
    // The profile folder stays empty, so this file is the one thing that gets Chrome reported.
    home_.write_sized(kChromeCache / "Default/Code Cache/js/a", 4096);
    const auto reports = scan();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(ids(reports[0]), std::vector<std::string>{"cache"});
    // The category lists the Code Cache folder, not the file found deep inside it.
    EXPECT_EQ(category(reports[0], "cache").paths, std::vector<fs::path>{home_.path() / kChromeCache / "Default/Code Cache"});

    // Without a home folder the scan gives an error, so it cannot be mistaken for a home without
    // traces.
    EXPECT_EQ(scan_browser_privacy(std::nullopt, {.layout = kLinux}).error(), "HOME environment variable is not set");
}

TEST_F(BrowserTraces, ProtectedFoldersShrinkTheReport)
{
    lay_out_chrome(home_, "Default");
    lay_out_chrome(home_, "Profile 1");
    // Protects the profile in the data folder only; its cache folder lies below the other root and
    // stays on offer.
    ASSERT_TRUE(safety::add_protected_path((home_.path() / kChrome / "Profile 1").string()));
    // A profile that is a link into ~/.ssh: nothing in it is the browser's.
    home_.write_text(".ssh/chrome/Cookies", "cookies");
    home_.write_text(".ssh/chrome/History", "history");
    // The test sets no protection for ~/.ssh, yet the linked profile must still stay out of the
    // report.
    fs::create_directory_symlink(home_.path() / ".ssh/chrome", home_.path() / kChrome / "Profile 2");

    const auto reports = scan();
    ASSERT_EQ(reports.size(), 1U);
    // The protected folder covers the profile, not its cache outside the data folder.
    for (const auto& c : reports[0].categories)
        for (const fs::path& path : c.paths) {
            EXPECT_FALSE(path_lies_within(path, home_.path() / kChrome / "Profile 1")) << path;
            EXPECT_FALSE(path_lies_within(path, home_.path() / kChrome / "Profile 2")) << path;
        }
    // Default's cache paths come first, so the last entry is the one from Profile 1's unprotected
    // cache folder.
    EXPECT_EQ(category(reports[0], "cache").paths.back(), home_.path() / kChromeCache / "Profile 1/Cache");
    const fs::path kept_cookies = home_.path() / kChrome / "Default/Network/Cookies";
    EXPECT_EQ(category(reports[0], "cookies").paths, std::vector<fs::path>{kept_cookies});
    // The size has to match the one path left, so the cookies of the hidden profiles are not
    // counted either.
    EXPECT_EQ(category(reports[0], "cookies").size, safety::path_reclaimable_size(kept_cookies));
}

// The final guard refuses what check_safe_path refuses even where the Protected Folders do
// not reach: here every path, because the home folder lies in a folder the system manages.
TEST(BrowserTracesGuard, AReportTheFinalGuardEmptiedStaysListed)
{
    // The fixture is not used because the home folder must lie at a chosen place, so the test sets
    // up its own home and its own pgrep.
    const testing_support::TempDir root;
    const fs::path home = root.path() / "com.apple.passd/home";
    testing_support::write_file_of_size(home / kChrome / "Default/GPUCache/data_0", 8192);
    testing_support::write_file_of_size(home / kChromeCache / "Default/Cache/f_000001", 4096);
    const testing_support::ScopedHome scoped(home.string());
    FakeTools fakes;
    fakes.install("pgrep", FakeToolSpec{.exit_code = 1});
    auto reports = scan_browser_privacy(home.string(), {.layout = kLinux});
    ASSERT_TRUE(reports) << reports.error();
    // The browser did have traces, and the guard removed each of them. That differs from a browser
    // without traces, which the scan leaves out.
    ASSERT_EQ(reports->size(), 1U) << "a report the guard emptied stays listed";
    EXPECT_EQ(reports->front().browser, "Google Chrome");
    EXPECT_TRUE(reports->front().categories.empty());
}

// The Cookies folder and the file inside it are listed side by side, and each adds its own size:
// 4096 twice makes 8192, though the disk holds 4096.
TEST_F(BrowserTraces, SafariLayoutCountsANestedCookieFileAgain)
{
    home_.write_sized("Library/Safari/History.db", 4096);
    home_.write_sized("Library/Safari/Cookies/Cookies.binarycookies", 4096);
    const auto reports = scan({.layout = BrowserLayout::MacOS});
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].browser, "Safari");
    const fs::path s = home_.path() / "Library/Safari";
    EXPECT_EQ(category(reports[0], "cookies").paths, (std::vector<fs::path>{s / "Cookies", s / "Cookies/Cookies.binarycookies"}));
    EXPECT_EQ(category(reports[0], "cookies").size, 2 * 4096U);
    // The last argument of the last pgrep call is the process name that was looked for.
    EXPECT_EQ(fakes_.calls("pgrep").back().argv.back(), "Safari");
}

TEST_F(BrowserTraces, IconComesFromTheFirstApplicationFolderThatHasTheBundle)
{
    lay_out_firefox(home_);
    const fs::path system_apps = home_.path() / "system-apps";
    fs::create_directories(system_apps / "Firefox.app");
    // A decoy: ~/Applications holds a bundle too but is not among the folders in the options, so
    // it must not be asked.
    fs::create_directories(home_.path() / "Applications/Firefox.app");
    std::vector<fs::path> asked;
    // The first folder does not exist and the second has the bundle. The lambda keeps a reference
    // to asked, so that list has to live as long as the options.
    BrowserScanOptions options{.layout = kLinux,
                               .icons = {.app_folders = {home_.path() / "apps", system_apps},
                                         .icon_png = [&](const fs::path& bundle) -> std::optional<std::string> {
                                             asked.push_back(bundle);
                                             if (!fs::exists(bundle))
                                                 return std::nullopt;
                                             // The result names the folder the bundle came from,
                                             // which shows which one won.
                                             return "PNG:" + bundle.parent_path().filename().string();
                                         }}};
    const auto reports = scan(options);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].icon_png, "PNG:system-apps");
    // Two questions in the order of the folders, then no more, as the second one had an answer.
    EXPECT_EQ(asked, (std::vector<fs::path>{home_.path() / "apps/Firefox.app", system_apps / "Firefox.app"}));
    // With an icon the key stands between "browser" and "running"; without one it is left out.
    EXPECT_TRUE(core::Json(reports[0]).dump().starts_with(R"({"browser":"Firefox","icon_png":"PNG:system-apps","running":false)"));
}

}  // namespace
}  // namespace brisklane::privacy
