#include "apps/app_updates.h"

#include <gtest/gtest.h>

#include "apps_fixture.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/https_server.h"
#include "update_kit.h"

namespace brisklane::apps {
namespace {
namespace fs = std::filesystem;

using testing_support::CannedReply;
using testing_support::write_text_file;

class UpdateCheck : public testing::Test {
protected:
    UpdateCheck()
    {
        settings.endpoints.app_store_lookup = server.origin();
        settings.trust.ca_file = authority.ca_file();
        fakes.install("sw_vers", {.stdout_text = "14.5\n"});
        fakes.install("defaults", {.stdout_text = "en_GB\n"});
    }

    fs::path app(const std::string& name, BundleSpec spec) const
    {
        return write_app(fixture.roots.applications / (name + ".app"), spec);
    }
    void install_casks(std::string_view json) const
    {
        const fs::path brew = fixture.roots.homebrew_prefixes.front() / "bin/brew";
        fs::create_directories(brew.parent_path());
        fs::copy_file(update_fixture("brew"), brew);
        write_text_file(brew.parent_path() / "casks.json", json);
    }
    // The result refers into `rows` and is valid as long as that vector is. A name without a row
    // throws, which fails the test and says which name it was.
    static const AppUpdate& row(const std::vector<AppUpdate>& rows, std::string_view name)
    {
        for (const AppUpdate& r : rows)
            if (r.name == name)
                return r;
        throw std::runtime_error("no row " + std::string(name));
    }

    AppsFixture fixture;
    testing_support::FakeTools fakes;
    testing_support::TestAuthority authority;
    testing_support::LocalHttpsServer server{authority};
    UpdateSettings settings;
};

TEST_F(UpdateCheck, ReadsTheMakersFeedWithItsEntitiesDecoded)
{
    // The feed lists 3.0 first, but its minimum of 15.0 is above the 14.5 that sw_vers answers, so
    // 2.0 is picked, and against the installed 1.0 that means Outdated. The ampersand entity in
    // the address has to come back as a plain ampersand.
    server.serve("/feed.xml", CannedReply{.body = R"(<rss xmlns:sparkle="x"><channel>
        <item><sparkle:minimumSystemVersion>15.0</sparkle:minimumSystemVersion>
              <enclosure url="https://dl.test/Tool-3.0.zip" sparkle:shortVersionString="3.0" sparkle:version="300"/></item>
        <item><enclosure url="https://dl.test/get?id=7&amp;file=Tool-2.0.zip" sparkle:shortVersionString="2.0" sparkle:version="200"/></item>
        </channel></rss>)", .content_type = "application/xml"});
    app("Feed Tool", {.bundle_id = "com.vendor.feed", .version = "1.0", .feed_url = server.url("/feed.xml")});
    const auto rows = collect_app_updates({}, fixture.roots, settings);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source, UpdateSource::Sparkle);
    EXPECT_EQ(rows[0].latest_version, "2.0") << "3.0 needs macOS 15";
    EXPECT_EQ(rows[0].status, UpdateStatus::Outdated);
    EXPECT_EQ(rows[0].target, "https://dl.test/get?id=7&file=Tool-2.0.zip");
}

TEST_F(UpdateCheck, KeepsOnlyHttpsDownloadsAndTheDefaultsOfAnUnreachableFeed)
{
    // The item has no short version, so sparkle:version supplies the latest version, 5. The http
    // address is dropped without dropping the item: the row keeps its version and has no target.
    server.serve("/plain.xml", R"(<rss><item><enclosure url="http://dl.test/a.zip" sparkle:version="5"/></item></rss>)");
    app("Plain", {.bundle_id = "com.vendor.plain", .version = "4", .feed_url = server.url("/plain.xml")});
    // Nothing is served at /missing.xml. The app still counts as Sparkle's, with status Unknown
    // and no latest version.
    app("Gone", {.bundle_id = "com.vendor.gone", .version = "1", .feed_url = server.url("/missing.xml")});
    app("Empty Feed", {.bundle_id = "com.vendor.empty", .version = "1", .feed_url = ""});
    const auto rows = collect_app_updates({}, fixture.roots, settings);
    EXPECT_EQ(row(rows, "Plain").latest_version, "5");
    EXPECT_EQ(row(rows, "Plain").target, "");
    for (const char* name : {"Gone", "Empty Feed"}) {
        EXPECT_EQ(row(rows, name).source, UpdateSource::Sparkle) << name;
        EXPECT_EQ(row(rows, name).status, UpdateStatus::Unknown) << name;
        EXPECT_FALSE(row(rows, name).latest_version) << name;
    }
}

// An identifier with query syntax in it stays one value: it can neither add parameters nor
// change the country the lookup asks for.
TEST_F(UpdateCheck, LooksUpStoreAppsWithTheIdentifierEncoded)
{
    server.serve("/lookup", R"({"resultCount":1,"results":[{"trackId":1234,"version":"1.5"}]})");
    // Written into the XML property list as is, so the ampersand comes as its entity.
    const fs::path bundle = app("Store Tool", {.bundle_id = "com.vendor.store&amp;country=zz#x", .version = "1.4"});
    write_text_file(bundle / "Contents/_MASReceipt/receipt", "r");
    const auto rows = collect_app_updates({}, fixture.roots, settings);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source, UpdateSource::AppStore);
    EXPECT_EQ(rows[0].target, "1234");
    EXPECT_EQ(rows[0].status, UpdateStatus::Outdated);
    // Ampersand, equals sign and hash arrive as %26, %3D and %23. Sent raw, the ampersand would
    // start a second country parameter and the hash would end the query before the real one.
    EXPECT_EQ(server.targets(),
              (std::vector<std::string>{"/lookup?bundleId=com.vendor.store%26country%3Dzz%23x&entity=macSoftware&country=gb"}));
}

// Homebrew comes first, then the maker's feed, then the App Store, and a source switched off in
// the options leaves its apps to the next one that claims them. Both has a feed and a receipt, so
// it is Sparkle's by default and the App Store's once maker is false.
TEST_F(UpdateCheck, TakesTheFirstSourceThatClaimsAnApp)
{
    // The cask is tied to the bundle by the file name in its app artifact. Its version 9.0 is
    // above the installed 1.0 while outdated is false, so the two signals disagree.
    install_casks(R"({"casks":[{"token":"cask-tool","version":"9.0","outdated":false,"artifacts":[{"app":["Cask Tool.app"]}]}]})");
    app("Cask Tool", {.bundle_id = "com.vendor.cask", .version = "1.0", .feed_url = server.url("/never.xml")});
    const fs::path both = app("Both", {.bundle_id = "com.vendor.both", .version = "1.0", .feed_url = ""});
    write_text_file(both / "Contents/_MASReceipt/receipt", "r");
    app("Nothing", {.bundle_id = "com.vendor.nothing", .version = "1.0"});
    app("Safari", {.bundle_id = "com.apple.Safari", .version = "17.0"});

    const auto rows = collect_app_updates({}, fixture.roots, settings);
    ASSERT_EQ(rows.size(), 3u) << "Apple's own apps are left out";
    EXPECT_EQ(row(rows, "Cask Tool").source, UpdateSource::Homebrew);
    EXPECT_EQ(row(rows, "Cask Tool").status, UpdateStatus::Current) << "the cask's flag decides, not its version";
    EXPECT_EQ(row(rows, "Cask Tool").latest_version, "9.0");
    EXPECT_EQ(row(rows, "Cask Tool").target, "cask-tool");
    EXPECT_EQ(row(rows, "Both").source, UpdateSource::Sparkle);
    EXPECT_EQ(row(rows, "Nothing").source, UpdateSource::Unknown);
    // This has to stand before the calls below, which turn sources off and may add requests of
    // their own.
    EXPECT_TRUE(server.targets().empty()) << "no feed is fetched for a cask's app";

    const auto without_maker = collect_app_updates({.maker = false}, fixture.roots, settings);
    EXPECT_EQ(row(without_maker, "Both").source, UpdateSource::AppStore);
    const auto without_homebrew = collect_app_updates({.homebrew = false, .app_store = false}, fixture.roots, settings);
    EXPECT_EQ(row(without_homebrew, "Cask Tool").source, UpdateSource::Sparkle);
    EXPECT_EQ(row(without_homebrew, "Both").source, UpdateSource::Sparkle);
}

// Outdated rows come first, then Current, then Unknown, where Zulu lands because it has no cask,
// feed or receipt. Casks and bundles are both written in another order than the expected one, so
// the order has to come from sorting.
TEST_F(UpdateCheck, SortsByStatusThenLowerCasedNameAndOmitsMissingIcons)
{
    install_casks(R"({"casks":[
        {"token":"b","outdated":true,"artifacts":[{"app":["beta.app"]}]},
        {"token":"a","outdated":true,"artifacts":[{"app":["Alpha.app"]}]},
        {"token":"c","outdated":false,"artifacts":[{"app":["Current.app"]}]}]})");
    for (const char* name : {"Zulu", "beta", "Alpha", "Current"})
        app(name, {.bundle_id = std::string("com.vendor.") + name, .version = "1.0"});
    const auto rows = collect_app_updates({}, fixture.roots, settings);
    std::vector<std::string> names;
    for (const AppUpdate& r : rows)
        names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Current", "Zulu"}));
    EXPECT_FALSE(core::Json(rows[0]).contains("icon_png"));
}

TEST_F(UpdateCheck, AnswersAnEmptyListWithOnlyApplesApps)
{
    app("Safari", {.bundle_id = "com.apple.Safari", .version = "17.0"});
    EXPECT_TRUE(collect_app_updates({}, fixture.roots, settings).empty());
}

}  // namespace
}  // namespace brisklane::apps
