#include "privacy/browser_traces.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "privacy_fixtures.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "safety/restore.h"
#include "safety/sizes.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using testing::write_sqlite;
using testing_support::FakeHome;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;

constexpr auto kLinux = BrowserLayout::Linux;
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
    home.write_sized(kChrome / profile / "GPUCache/data_0", 8192);
    home.write_sized(kChromeCache / profile / "Cache/Cache_Data/f_000001", 4096);
    home.write_sized(kChrome / profile / "IndexedDB/https_site.test_0.indexeddb.leveldb/000003.log", 4096);
    home.write_sized(kChrome / profile / "Service Worker/CacheStorage/0a1b/index", 4096);
}

void lay_out_firefox(const FakeHome& home)
{
    home.write_text(kFirefox / "profiles.ini", "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\nDefault=1\n");
    const fs::path f = kFirefox / "abc.default-release";
    write_sqlite(home.path() / f / "places.sqlite", "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT);"
                                                    "INSERT INTO moz_places(url) VALUES('https://site.test/');");
    write_sqlite(home.path() / f / "cookies.sqlite", "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, host TEXT, name TEXT);"
                                                     "INSERT INTO moz_cookies(host, name) VALUES('site.test', 'session');");
    home.write_sized(f / "storage/default/https+++site.test/ls/data.sqlite", 4096);
}

std::vector<std::string> ids(const BrowserPrivacyReport& report)
{
    std::vector<std::string> out;
    for (const auto& category : report.categories)
        out.push_back(category.id);
    return out;
}

const PrivacyCategory& category(const BrowserPrivacyReport& report, std::string_view id)
{
    for (const auto& c : report.categories)
        if (c.id == id)
            return c;
    throw std::out_of_range("no category " + std::string(id));
}

class BrowserTraces : public ::testing::Test {
protected:
    BrowserTraces() { fakes_.install("pgrep", FakeToolSpec{.exit_code = 1}); }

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
    EXPECT_EQ(category(chrome, "cache").paths,
              (std::vector<fs::path>{root / "Default/GPUCache", root / "Default/Service Worker/CacheStorage",
                                     cache_root / "Default/Cache", root / "Profile 1/GPUCache",
                                     root / "Profile 1/Service Worker/CacheStorage", cache_root / "Profile 1/Cache"}));
    EXPECT_EQ(category(chrome, "cache").size, 2 * (8192 + 4096 + 4096));
    EXPECT_EQ(category(chrome, "local-storage").size, 2 * 4096);
    EXPECT_EQ(category(chrome, "cookies").paths, (std::vector<fs::path>{root / "Default/Network/Cookies", root / "Profile 1/Network/Cookies"}));
    EXPECT_GT(category(chrome, "history").size, 0U);

    const BrowserPrivacyReport& firefox = reports[1];
    EXPECT_EQ(firefox.browser, "Firefox");
    EXPECT_EQ(ids(firefox), (std::vector<std::string>{"history", "cookies", "local-storage"}));
    EXPECT_EQ(category(firefox, "history").paths, std::vector<fs::path>{home_.path() / kFirefox / "abc.default-release/places.sqlite"});
    EXPECT_GT(category(firefox, "cookies").size, 0U);
    EXPECT_EQ(category(firefox, "local-storage").size, 4096U);

    const std::string json = core::Json(chrome).dump();
    EXPECT_TRUE(json.starts_with(R"({"browser":"Google Chrome","running":false,"categories":[{"id":"history","label":"History","paths":[)"))
        << json;  // no icon: the key is left out, not null
}

TEST_F(BrowserTraces, SweepMovesTheSelectionUnderOneSessionThatRestoreBringsBack)
{
    lay_out_chrome(home_, "Default");
    const auto reports = scan();
    ASSERT_EQ(reports.size(), 1U);
    std::vector<std::string> selected;
    for (const fs::path& path : category(reports[0], "cache").paths)
        selected.push_back(path.string());

    auto preview = sweep_browser_paths(selected, true, home_.path().string(), kLinux);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["total_bytes"], 8192 + 4096 + 4096);
    EXPECT_TRUE(fs::exists(home_.path() / kChromeCache / "Default/Cache"));

    auto swept = sweep_browser_paths(selected, false, home_.path().string(), kLinux);
    ASSERT_TRUE(swept) << swept.error();
    EXPECT_EQ(swept->dump(), "{}");
    for (const std::string& path : selected)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(home_.path() / kChrome / "Default/History"));

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1U);
    EXPECT_EQ(sessions->front().cleanup_type, "browser_sweep");
    EXPECT_EQ(sessions->front().deleted_files.size(), 3U);

    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 3U);
    EXPECT_TRUE(fs::exists(home_.path() / kChromeCache / "Default/Cache/Cache_Data/f_000001"));
    EXPECT_TRUE(fs::exists(home_.path() / kChrome / "Default/GPUCache/data_0"));
}

TEST_F(BrowserTraces, RunningOwnerRefusesTheSweepAndItsDryRun)
{
    lay_out_chrome(home_, "Default");
    lay_out_firefox(home_);
    fakes_.install("pgrep", FakeToolSpec{.exit_code = 0});
    const std::vector<std::string> paths{(home_.path() / kFirefox / "abc.default-release/cookies.sqlite").string(),
                                         (home_.path() / kChromeCache / "Default/Cache").string()};
    const std::string refusal =
        "Close Google Chrome and Firefox first — its data files are in use. Quit the browser, then sweep.";
    for (bool dry_run : {true, false}) {
        auto swept = sweep_browser_paths(paths, dry_run, home_.path().string(), kLinux);
        ASSERT_FALSE(swept);
        EXPECT_EQ(swept.error(), refusal);
    }
    for (const std::string& path : paths)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(scan().front().running);
}

TEST_F(BrowserTraces, SweepRefusesPathsOutsideEveryBrowsersFolders)
{
    lay_out_chrome(home_, "Default");
    const fs::path document = home_.write_sized("Documents/taxes.pdf", 4096);
    const std::string prefix = "Refusing to sweep '";
    const std::string suffix = "': not inside a browser's data folders";
    for (const std::string& path : {document.string(), (home_.path() / kChrome / "Default/../../../Documents/taxes.pdf").string(),
                                    (home_.path() / kChrome / "./Default/Cache").string(), std::string("Documents/taxes.pdf")}) {
        auto swept = sweep_browser_paths({(home_.path() / kChrome / "Default/GPUCache").string(), path}, false,
                                         home_.path().string(), kLinux);
        ASSERT_FALSE(swept) << path;
        EXPECT_EQ(swept.error(), prefix + path + suffix);
    }
    auto without_home = sweep_browser_paths({(home_.path() / kChrome / "Default/GPUCache").string()}, false, std::nullopt, kLinux);
    ASSERT_FALSE(without_home);
    EXPECT_TRUE(fs::exists(document));
    EXPECT_TRUE(fs::exists(home_.path() / kChrome / "Default/GPUCache"));

    auto nothing = sweep_browser_paths({}, false, home_.path().string(), kLinux);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(nothing->dump(), "{}");
}

TEST_F(BrowserTraces, BrowsersWithoutTracesAreNotReported)
{
    fs::create_directories(home_.path() / kChrome / "System Profile");
    home_.write_text(kFirefox / "profiles.ini", "[General]\nStartWithLastProfile=1\n");
    fs::create_directories(home_.path() / kFirefox / "Profiles/abc.release");
    EXPECT_TRUE(scan().empty());

    // Only the cache folder outside the data folder holds anything.
    fs::create_directories(home_.path() / kChrome / "Default");
    home_.write_sized(kChromeCache / "Default/Code Cache/js/a", 4096);
    const auto reports = scan();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(ids(reports[0]), std::vector<std::string>{"cache"});
    EXPECT_EQ(category(reports[0], "cache").paths, std::vector<fs::path>{home_.path() / kChromeCache / "Default/Code Cache"});

    EXPECT_EQ(scan_browser_privacy(std::nullopt, {.layout = kLinux}).error(), "HOME environment variable is not set");
}

TEST_F(BrowserTraces, ProtectedFoldersAndTheFinalGuardShrinkTheReport)
{
    lay_out_chrome(home_, "Default");
    lay_out_chrome(home_, "Profile 1");
    ASSERT_TRUE(safety::add_protected_path((home_.path() / kChrome / "Profile 1").string()));
    // A profile that is a link into ~/.ssh: every path in it lies, for the guard, in a key store.
    home_.write_text(".ssh/chrome/Cookies", "cookies");
    home_.write_text(".ssh/chrome/History", "history");
    fs::create_directory_symlink(home_.path() / ".ssh/chrome", home_.path() / kChrome / "Profile 2");

    const auto reports = scan();
    ASSERT_EQ(reports.size(), 1U);
    // The protected folder covers the profile, not its cache outside the data folder.
    for (const auto& c : reports[0].categories)
        for (const fs::path& path : c.paths) {
            EXPECT_FALSE(path_lies_within(path, home_.path() / kChrome / "Profile 1")) << path;
            EXPECT_FALSE(path_lies_within(path, home_.path() / kChrome / "Profile 2")) << path;
        }
    EXPECT_EQ(category(reports[0], "cache").paths.back(), home_.path() / kChromeCache / "Profile 1/Cache");
    const fs::path kept_cookies = home_.path() / kChrome / "Default/Network/Cookies";
    EXPECT_EQ(category(reports[0], "cookies").paths, std::vector<fs::path>{kept_cookies});
    EXPECT_EQ(category(reports[0], "cookies").size, safety::path_reclaimable_size(kept_cookies))
        << "a category that lost paths to the guard is measured again";
    fs::remove_all(home_.path() / kChrome / "Default");
    fs::remove_all(home_.path() / kChromeCache);

    const auto guarded = scan();
    ASSERT_EQ(guarded.size(), 1U) << "a report the guard emptied stays listed";
    EXPECT_TRUE(guarded[0].categories.empty());
}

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
    EXPECT_EQ(fakes_.calls("pgrep").back().argv.back(), "Safari");
}

TEST_F(BrowserTraces, IconComesFromTheFirstApplicationFolderThatHasTheBundle)
{
    lay_out_firefox(home_);
    const fs::path system_apps = home_.path() / "system-apps";
    fs::create_directories(system_apps / "Firefox.app");
    fs::create_directories(home_.path() / "Applications/Firefox.app");
    std::vector<fs::path> asked;
    BrowserScanOptions options{.layout = kLinux,
                               .icons = {.app_folders = {home_.path() / "apps", system_apps},
                                         .icon_png = [&](const fs::path& bundle) -> std::optional<std::string> {
                                             asked.push_back(bundle);
                                             if (!fs::exists(bundle))
                                                 return std::nullopt;
                                             return "PNG:" + bundle.parent_path().filename().string();
                                         }}};
    const auto reports = scan(options);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].icon_png, "PNG:system-apps");
    EXPECT_EQ(asked, (std::vector<fs::path>{home_.path() / "apps/Firefox.app", system_apps / "Firefox.app"}));
    EXPECT_TRUE(core::Json(reports[0]).dump().starts_with(R"({"browser":"Firefox","icon_png":"PNG:system-apps","running":false)"));
}

}  // namespace
}  // namespace brisklane::privacy
