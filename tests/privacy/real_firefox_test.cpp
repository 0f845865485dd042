// Profiles made by the real Firefox (Debian's firefox-esr, run headless): where it keeps them in
// a fresh home, which profile its lists mark as the one in use, and that a sweep of everything
// the scan offers leaves the user's bookmarks in place.
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner.h"
#include "core/sqlite.h"
#include "privacy/browser_traces.h"
#include "support/ci_required.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFirefoxEsr = "/usr/bin/firefox-esr";
// A headless start takes a few seconds; the bound only ends a start that hangs.
constexpr std::uint32_t kFirefoxRunSecs = 180;
constexpr const char* kBookmarkTitle = "Kept bookmark";
// Starts of Firefox that may pass before it has imported the bookmark.
constexpr int kImportStarts = 5;

// Where Firefox keeps the profiles of a home: ~/.mozilla/firefox where that folder exists, else
// the newer releases' ~/.config/mozilla/firefox.
enum class FirefoxFolder { Legacy, Xdg };

struct MadeHome {
    fs::path home;
    fs::path profile;  // the profile the installation marks as its own
};

// Runs firefox-esr headless for `home` until it has shown `url` and ended.
std::optional<std::string> run_firefox(const fs::path& home, const fs::path& scratch, const std::string& url)
{
    core::Command command{.program = kFirefoxEsr,
                          .args = {"--headless", "--screenshot", (scratch / "shot.png").string(), url},
                          // The XDG variables the test runner sets would take the profile elsewhere.
                          .env = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt},
                                  {"XDG_CACHE_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt},
                                  {"MOZ_CRASHREPORTER_DISABLE", "1"}},
                          .stderr_to = core::ErrorOutput::Capture};
    const auto run = core::run_with_timeout(command, kFirefoxRunSecs);
    if (!run)
        return "firefox-esr did not start or did not end within its bound";
    if (run->wait_status != 0)
        return "firefox-esr failed: " + run->stderr_bytes;
    return std::nullopt;
}

// The profile Debian's Firefox made for itself ("<salt>.default-esr"), beside the empty
// "<salt>.default" that its profiles.ini marks "Default=1".
std::optional<fs::path> esr_profile(const fs::path& root)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec))
        if (entry.path().filename().string().ends_with(".default-esr"))
            return entry.path();
    return std::nullopt;
}

// How many bookmarks named `title` the profile's places.sqlite holds; nothing when it is gone.
std::optional<std::int64_t> bookmarks_named(const fs::path& profile, std::string_view title)
{
    const fs::path places = profile / "places.sqlite";
    if (!fs::exists(places))
        return std::nullopt;
    auto db = core::sqlite::open(places, 1000);
    if (!db)
        return std::nullopt;
    auto stmt = core::sqlite::prepare(db->get(), "SELECT count(*) FROM moz_bookmarks WHERE type = 1 AND title = ?1");
    if (!stmt || !core::sqlite::bind_text(stmt->get(), 1, title))
        return std::nullopt;
    const auto stepped = core::sqlite::step(stmt->get());
    if (!stepped || *stepped != core::sqlite::Step::Row)
        return std::nullopt;
    return core::sqlite::column_int64(stmt->get(), 0);
}

// A home in which Firefox made its profile (first start), then imported a bookmark and visited a
// page (the next starts, with the import asked for in the profile's user.js).
std::expected<MadeHome, std::string> make_firefox_home(const fs::path& under, FirefoxFolder folder)
{
    const fs::path home = under / (folder == FirefoxFolder::Legacy ? "legacy" : "xdg");
    const fs::path root = home / (folder == FirefoxFolder::Legacy ? ".mozilla/firefox" : ".config/mozilla/firefox");
    fs::create_directories(folder == FirefoxFolder::Legacy ? root : home);
    if (auto failed = run_firefox(home, under, "about:blank"))
        return std::unexpected(*failed);
    const auto profile = esr_profile(root);
    if (!profile)
        return std::unexpected("firefox-esr made no profile in " + root.string());

    testing_support::write_text_file(under / "bookmarks.html",
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n<DL><p>\n"
        "    <DT><A HREF=\"https://bookmarked.example/kept\">" + std::string(kBookmarkTitle) + "</A>\n</DL><p>\n");
    testing_support::write_text_file(under / "visited.html", "<html><head><title>Visited</title></head><body>x</body></html>");
    testing_support::write_text_file(*profile / "user.js",
        "user_pref(\"browser.places.importBookmarksHTML\", true);\n"
        "user_pref(\"browser.bookmarks.file\", \"" + (under / "bookmarks.html").string() + "\");\n");
    // Firefox imports the file once its window is up and may end first on a busy machine; it
    // asks again on its next start until the import is done.
    for (int start = 0; start < kImportStarts && bookmarks_named(*profile, kBookmarkTitle) != 1; ++start)
        if (auto failed = run_firefox(home, under, "file://" + (under / "visited.html").string()))
            return std::unexpected(*failed);
    if (bookmarks_named(*profile, kBookmarkTitle) != 1)
        return std::unexpected("firefox-esr did not import the bookmark in " + std::to_string(kImportStarts) + " starts");
    return MadeHome{home, *profile};
}

// Both homes, made once per run of this test executable: each start of Firefox takes seconds.
struct MadeHomes {
    testing_support::TempDir dir;
    std::expected<MadeHome, std::string> legacy = make_firefox_home(dir.path(), FirefoxFolder::Legacy);
    std::expected<MadeHome, std::string> xdg = make_firefox_home(dir.path(), FirefoxFolder::Xdg);
};

const MadeHomes& made_homes()
{
    static const auto homes = std::make_unique<MadeHomes>();
    return *homes;
}

const PrivacyCategory* listed(const BrowserPrivacyReport& report, std::string_view id)
{
    for (const PrivacyCategory& category : report.categories)
        if (category.id == id)
            return &category;
    return nullptr;
}

std::vector<fs::path> listed_paths(const BrowserPrivacyReport& report, std::string_view id)
{
    const PrivacyCategory* category = listed(report, id);
    return category != nullptr ? category->paths : std::vector<fs::path>{};
}

void PrintTo(FirefoxFolder folder, std::ostream* os) { *os << (folder == FirefoxFolder::Legacy ? "legacy" : "xdg"); }

// Each test works on a copy of the made home, so no test sees what another swept.
class RealFirefox : public testing::TestWithParam<FirefoxFolder> {
protected:
    void SetUp() override
    {
        if (!fs::exists(kFirefoxEsr))
            BRISKLANE_SKIP_OR_FAIL("firefox-esr is not installed (scripts/setup installs it)");
        const auto& made = GetParam() == FirefoxFolder::Legacy ? made_homes().legacy : made_homes().xdg;
        ASSERT_TRUE(made) << made.error();
        fs::copy(made->home, home_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks
                                               | fs::copy_options::overwrite_existing);
        profile_ = home_.path() / fs::relative(made->profile, made->home);
        fakes_.install("pgrep", testing_support::FakeToolSpec{.exit_code = 1});
    }

    std::optional<BrowserPrivacyReport> firefox_report()
    {
        auto reports = scan_browser_privacy(home_.path().string(), {.layout = BrowserLayout::Linux});
        EXPECT_TRUE(reports) << reports.error();
        for (BrowserPrivacyReport& report : reports ? *reports : std::vector<BrowserPrivacyReport>{})
            if (report.browser == "Firefox")
                return std::move(report);
        return std::nullopt;
    }

    testing_support::FakeHome home_;
    testing_support::FakeTools fakes_;
    fs::path profile_;
};

// The profile in use is the one the [Install…] section names, not the empty Default=1 one, in
// whichever folder this Firefox chose. Its history is listed as kept: it shares places.sqlite
// with the bookmarks, so the page shows it and why, and offers no tick.
TEST_P(RealFirefox, FindsTheProfileInUseAndListsItsTraces)
{
    const auto report = firefox_report();
    ASSERT_TRUE(report) << "Firefox was not reported";
    EXPECT_EQ(listed_paths(*report, "cookies"), std::vector<fs::path>{profile_ / "cookies.sqlite"});
    EXPECT_EQ(listed_paths(*report, "local-storage"), std::vector<fs::path>{profile_ / "storage"});
    const PrivacyCategory* history = listed(*report, "history");
    ASSERT_NE(history, nullptr) << "the history is not listed";
    EXPECT_EQ(history->paths, std::vector<fs::path>{profile_ / "places.sqlite"});
    EXPECT_EQ(history->kept.value_or("swept"), "bookmarks");
    EXPECT_GT(history->size, 0u);
    for (const PrivacyCategory& category : report->categories)
        EXPECT_EQ(category.kept.has_value(), category.id == "history") << category.id;
}

// Everything the scan offers to sweep is swept, as the page sends it, and places.sqlite asked
// for by name too: the bookmarks stay.
TEST_P(RealFirefox, TheSweepLeavesTheBookmarksInPlace)
{
    const fs::path places = profile_ / "places.sqlite";
    std::vector<std::string> paths;
    const auto report = firefox_report();
    EXPECT_TRUE(report) << "Firefox was not reported";
    for (const PrivacyCategory& category : report ? report->categories : std::vector<PrivacyCategory>{})
        if (!category.kept)
            for (const fs::path& path : category.paths)
                paths.push_back(path.string());
    paths.push_back(places.string());

    const auto swept = sweep_browser_paths(paths, false, home_.path().string(), BrowserLayout::Linux);
    EXPECT_EQ(bookmarks_named(profile_, kBookmarkTitle), 1) << "the user's bookmark is gone";
    ASSERT_FALSE(swept) << "places.sqlite was accepted";
    EXPECT_EQ(swept.error(), "Refusing to sweep '" + places.string() + "': not a kind of browser data the sweep clears");
    EXPECT_FALSE(fs::exists(profile_ / "cookies.sqlite")) << "what the scan listed was not swept";
}

INSTANTIATE_TEST_SUITE_P(Folders, RealFirefox, testing::Values(FirefoxFolder::Legacy, FirefoxFolder::Xdg),
    [](const testing::TestParamInfo<FirefoxFolder>& info) { return info.param == FirefoxFolder::Legacy ? "legacy" : "xdg"; });

}  // namespace
}  // namespace brisklane::privacy
