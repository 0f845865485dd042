/*
 * Checks the step that finds newer versions of applications through their GitHub releases, first
 * its parsers and then the whole of apply_github_releases. A catalogue maps an application bundle
 * to a repository, the repository's latest release gives a tag and a page, and the row of the
 * application is filled from these. The GithubStep tests run this against a local HTTPS server and
 * count its requests to tell a cached answer from a fetched one. Both kinds of answer are stored
 * below the fake home, and tests prepare files there to control what the step finds.
 */
#include "apps/github_releases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/fake_home.h"
#include "support/https_server.h"
#include "support/junk_home.h"

namespace brisklane::apps {
namespace {
namespace fs = std::filesystem;

using testing_support::CannedReply;
using testing_support::write_text_file;

constexpr std::string_view kWeb = "https://github.test/";

struct UrlCase {
    const char* name;
    const char* url;
    bool release_page;
};
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }
class ReleasePageUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ReleasePageUrl, IsAReleasePageOfTheGithubHost)
{
    EXPECT_EQ(is_github_release_url(GetParam().url, kWeb), GetParam().release_page);
}

// A bare /releases page is accepted as well as a tag page. The dot_dot case starts like a release
// page but resolves to /login, as its three steps up remove releases, tool and vendor. The bytes
// E2 80 83 are the UTF-8 form of an em space, so blanks outside ASCII are refused too. That
// literal is split before the "2" because a hex escape takes in every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(Urls, ReleasePageUrl, testing::Values(
    UrlCase{"tag_page", "https://github.test/vendor/tool/releases/tag/v2.0", true},
    UrlCase{"latest_page", "https://github.test/vendor/tool/releases", true},
    UrlCase{"other_host", "https://elsewhere.test/vendor/tool/releases/tag/v2.0", false},
    UrlCase{"host_as_prefix_of_another", "https://github.test.evil/vendor/tool/releases", false},
    UrlCase{"dot_dot", "https://github.test/vendor/tool/releases/../../../login", false},
    UrlCase{"blank", "https://github.test/vendor/tool/releases/tag/v 2", false},
    UrlCase{"unicode_blank", "https://github.test/vendor/tool/releases/tag/v\xE2\x80\x83" "2", false},
    UrlCase{"no_releases", "https://github.test/vendor/tool/archive/v2.zip", false}),
    [](const testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(Repository, NeedsTwoPlainPartsThatAreNotDotSegments)
{
    EXPECT_TRUE(is_valid_repository("vendor/tool.app_2-x"));
    // A part may have 100 characters and no more; the pair of 100 and 101 fixes the limit on both
    // sides.
    EXPECT_TRUE(is_valid_repository("a/" + std::string(100, 'b')));
    EXPECT_FALSE(is_valid_repository("a/" + std::string(101, 'b')));
    // The name becomes part of a request path, where "." and ".." would be resolved as path steps.
    // A missing part, a blank or a third part is refused as well.
    for (const char* text : {"..", "../tool", "vendor/..", "./tool", "vendor/.", "vendor", "vendor/", "/tool",
                             "ven dor/tool", "vendor/tool/extra"})
        EXPECT_FALSE(is_valid_repository(text)) << text;
}

TEST(ReleaseAnswer, KeepsOnlyPublishedReleasesWithAReleasePage)
{
    // The parser keeps the tag as it was published, with its "v". The version without it appears
    // later, when the step fills a row.
    const auto release = parse_github_release(
        R"({"tag_name":"v2.4.1","html_url":"https://github.test/vendor/tool/releases/tag/v2.4.1","draft":false})", kWeb);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->tag_name, "v2.4.1");
    // The draft and prerelease answers are otherwise complete and have a valid page, so the flag
    // alone must cause the refusal.
    EXPECT_FALSE(parse_github_release(R"({"tag_name":"v3","html_url":"https://github.test/v/t/releases/tag/v3","draft":true})", kWeb));
    EXPECT_FALSE(parse_github_release(R"({"tag_name":"v3","html_url":"https://github.test/v/t/releases/tag/v3","prerelease":true})", kWeb));
    EXPECT_FALSE(parse_github_release(R"({"tag_name":"v3","html_url":"https://elsewhere.test/releases"})", kWeb));
    // The remaining two have the wrong shape: a tag that is a number is not converted to text, and
    // an array is not taken for a release.
    EXPECT_FALSE(parse_github_release(R"({"tag_name":3,"html_url":"https://github.test/v/t/releases"})", kWeb));
    EXPECT_FALSE(parse_github_release("[]", kWeb));
}

TEST(CaskCatalogue, MapsBundlesToTheRepositoryOfTheirDownload)
{
    // Two entries offer Tool.app and the first one in the catalogue keeps it, while the second
    // still supplies Fork.app. The others give nothing: a blank in the owner, ".." as owner, an
    // owner of 101 characters (spliced in between the two raw strings) and a download from another
    // host. The zap artifact has no app list and is passed over.
    const auto map = parse_cask_catalogue(R"([
        {"token":"tool","url":"https://github.test/vendor/tool/releases/download/v2/Tool.zip","artifacts":[{"app":["Tool.app"]},{"zap":[]}]},
        {"token":"tool-fork","url":"https://github.test/fork/tool/releases/download/v2/Tool.zip","artifacts":[{"app":["Tool.app","Fork.app"]}]},
        {"token":"spaced","url":"https://github.test/ven dor/x/releases/download/1/X.zip","artifacts":[{"app":["X.app"]}]},
        {"token":"dots","url":"https://github.test/../x/releases/download/1/Y.zip","artifacts":[{"app":["Y.app"]}]},
        {"token":"long","url":"https://github.test/)" + std::string(101, 'o') + R"(/x/releases/download/1/Z.zip","artifacts":[{"app":["Z.app"]}]},
        {"token":"site","url":"https://vendor.test/download/W.zip","artifacts":[{"app":["W.app"]}]}])", kWeb);
    EXPECT_EQ(map, (RepositoryMap{{"Fork.app", "fork/tool"}, {"Tool.app", "vendor/tool"}}));
}

// Runs the step against a local server with an empty cache. Tests queue answers with the serve
// functions, call apply_github_releases and then look at the rows, the cache folder and the
// recorded requests.
class GithubStep : public testing::Test {
protected:
    GithubStep()
    {
        settings.endpoints.github_api = server.origin() + "/api";
        settings.endpoints.cask_catalogue = server.origin() + "/catalogue";
        // This address is used for comparing, not for connecting: release pages and downloads must
        // begin with it, but the step requests just the API and the catalogue, which both point at
        // the local server.
        settings.endpoints.github_web = kWeb;
        // The server's certificate comes from the test authority, so the client has to be given
        // that authority's file or the TLS connection would fail.
        settings.trust.ca_file = authority.ca_file();
    }

    void serve_catalogue(const std::string& bundle, const std::string& repository)
    {
        // The step appends /api/cask.json to the catalogue address. The download link has the
        // /releases/download/ form from which the repository is read.
        server.serve("/catalogue/api/cask.json", R"([{"token":"t","url":"https://github.test/)" + repository
                                                    + R"(/releases/download/1/a.zip","artifacts":[{"app":[")" + bundle + R"("]}]}])");
    }
    // extra is placed inside the object right after the page address, so it must begin with a
    // comma, as in ,"draft":true.
    void serve_release(const std::string& repository, const std::string& tag, std::string_view extra = "")
    {
        server.serve("/api/repos/" + repository + "/releases/latest",
                     R"({"tag_name":")" + tag + R"(","html_url":"https://github.test/)" + repository + "/releases/tag/" + tag
                         + "\"" + std::string(extra) + "}");
    }
    static AppUpdate unknown_row(const std::string& bundle, const std::string& installed)
    {
        // The source is left at its default, which the step treats as a row that no other update
        // source has claimed.
        return AppUpdate{.name = bundle, .path = "/Applications/" + bundle, .installed_version = installed};
    }
    // The program's cache on a Linux home, where the XDG cache folder is the home's own.
    fs::path cache() const { return home.path() / ".cache/brisklane/updates"; }
    std::size_t requests_to(std::string_view path) const
    {
        std::size_t n = 0;
        for (const std::string& target : server.targets())
            n += target == path;
        return n;
    }

    testing_support::FakeHome home;
    // Clears the variable for the length of a test. If it were set, the cache would land outside
    // the fake home and cache() would point to the wrong place.
    testing_support::ScopedEnv cache_home{"XDG_CACHE_HOME", std::nullopt};
    testing_support::TestAuthority authority;
    // Takes the authority as its argument, so it has to be declared after it; members are built in
    // the order of declaration and destroyed in reverse.
    testing_support::LocalHttpsServer server{authority};
    UpdateSettings settings;
};

TEST_F(GithubStep, TurnsKnownUnknownRowsIntoGithubRows)
{
    serve_catalogue("Tool.app", "vendor/tool");
    serve_release("vendor/tool", "v2.4.1");
    std::vector<AppUpdate> rows{unknown_row("Tool.app", "2.0"), unknown_row("Other.app", "1.0")};
    // Same bundle as the first row, but already claimed by Sparkle. The catalogue knows Tool.app,
    // so the source alone protects this row from being changed.
    rows.push_back(AppUpdate{.path = "/Applications/Tool.app", .source = UpdateSource::Sparkle});
    apply_github_releases(rows, settings);

    EXPECT_EQ(rows[0].source, UpdateSource::Github);
    // The leading "v" of the tag is dropped for the version, while the target keeps the page
    // address with the full tag.
    EXPECT_EQ(rows[0].latest_version, "2.4.1");
    EXPECT_EQ(rows[0].status, UpdateStatus::Outdated);
    EXPECT_EQ(rows[0].target, "https://github.test/vendor/tool/releases/tag/v2.4.1");
    EXPECT_EQ(rows[1].source, UpdateSource::Unknown);
    EXPECT_EQ(rows[2].source, UpdateSource::Sparkle) << "only unclaimed rows are looked up";
    EXPECT_EQ(requests_to("/api/repos/vendor/tool/releases/latest"), 1u);
    EXPECT_TRUE(fs::is_regular_file(cache() / "github-repos.json"));
    // The slash of the repository name is written as two underscores, so that the name stays a
    // single file name.
    EXPECT_TRUE(fs::is_regular_file(cache() / "release-vendor__tool.json"));

    // A second check is answered from the cache.
    std::vector<AppUpdate> again{unknown_row("Tool.app", "2.4.1")};
    apply_github_releases(again, settings);
    // The installed version now equals the stored one, so the row is current. The counts below are
    // still 1, which shows that neither the map nor the release was requested again.
    EXPECT_EQ(again[0].status, UpdateStatus::Current);
    EXPECT_EQ(requests_to("/catalogue/api/cask.json"), 1u);
    EXPECT_EQ(requests_to("/api/repos/vendor/tool/releases/latest"), 1u);
}

TEST_F(GithubStep, LeavesDraftsAndWordTagsAsTheyAre)
{
    serve_catalogue("Tool.app", "vendor/tool");
    serve_release("vendor/tool", "v3.0", R"(,"draft":true)");
    std::vector<AppUpdate> rows{unknown_row("Tool.app", "2.0")};
    apply_github_releases(rows, settings);
    EXPECT_EQ(rows[0].source, UpdateSource::Unknown);
    EXPECT_FALSE(fs::exists(cache() / "release-vendor__tool.json")) << "an unusable answer is not stored";

    // The rows are used again because the draft left them unknown. As nothing was stored for the
    // draft, the second run asks the server and receives this new answer.
    serve_release("vendor/tool", "nightly");
    apply_github_releases(rows, settings);
    EXPECT_EQ(rows[0].source, UpdateSource::Github);
    EXPECT_EQ(rows[0].latest_version, "nightly");
    // "nightly" cannot be compared with 2.0. The row still shows the tag and its source, but makes
    // no claim about being outdated.
    EXPECT_EQ(rows[0].status, UpdateStatus::Unknown);
}

TEST_F(GithubStep, LooksUpAtMostThirtyApplications)
{
    std::string catalogue = "[";
    std::vector<AppUpdate> rows;
    // Makes 31 applications, numbered 0 to 30, each with a catalogue entry and a release. An
    // answer exists for App30 too, so the limit alone can explain why it is left out.
    for (int i = 0; i < 31; ++i) {
        const std::string name = "App" + std::to_string(i);
        catalogue += std::string(i ? "," : "") + R"({"url":"https://github.test/v/)" + name + R"(/releases/download/1/a.zip","artifacts":[{"app":[")"
                     + name + R"(.app"]}]})";
        serve_release("v/" + name, "1.0");
        rows.push_back(unknown_row(name + ".app", "1.0"));
    }
    server.serve("/catalogue/api/cask.json", catalogue + "]");
    apply_github_releases(rows, settings);
    // Index 29 is the thirtieth row and the last to be looked up; index 30 keeps its source and
    // causes no request.
    EXPECT_EQ(rows[29].source, UpdateSource::Github);
    EXPECT_EQ(rows[30].source, UpdateSource::Unknown);
    EXPECT_EQ(requests_to("/api/repos/v/App30/releases/latest"), 0u);
}

TEST_F(GithubStep, UsesAStaleMapWhenTheCatalogueIsUnreachable)
{
    write_text_file(cache() / "github-repos.json", R"({"Tool.app":"vendor/tool"})");
    // Sets the time far in the past, which has to happen after the write because writing renews
    // it. No catalogue is served in this test, so the refresh fails and the old map has to do.
    testing_support::set_mtime(cache() / "github-repos.json", 1'000'000'000);
    serve_release("vendor/tool", "v2.0");
    std::vector<AppUpdate> rows{unknown_row("Tool.app", "1.0")};
    apply_github_releases(rows, settings);
    EXPECT_EQ(requests_to("/catalogue/api/cask.json"), 1u) << "a stale map is refreshed first";
    EXPECT_EQ(rows[0].source, UpdateSource::Github);
}

// The cache is outside input too: a map entry changed into dot segments must not steer the
// request to another API path (where this server would answer).
TEST_F(GithubStep, ValidatesStoredEntriesAgain)
{
    // The file has just been written and counts as fresh. The valid entry beside the bad one shows
    // that a refused entry doesn't discard the rest of the map.
    write_text_file(cache() / "github-repos.json", R"({"Tool.app":"../..","Other.app":"vendor/other"})");
    // "/api/repos/../../releases/latest" is "/releases/latest" once the dot segments are resolved.
    server.serve("/releases/latest", R"({"tag_name":"v9","html_url":"https://github.test/evil/x/releases/tag/v9"})");
    serve_release("vendor/other", "v2.0");
    std::vector<AppUpdate> rows{unknown_row("Tool.app", "1.0"), unknown_row("Other.app", "1.0")};
    apply_github_releases(rows, settings);
    EXPECT_EQ(rows[0].source, UpdateSource::Unknown);
    EXPECT_EQ(rows[1].source, UpdateSource::Github);
    EXPECT_EQ(requests_to("/catalogue/api/cask.json"), 0u) << "the fresh map is used";
    // Looks at the recorded targets as well as the row, since a request to the wrong path must not
    // be sent even if its answer would be dropped later.
    for (const std::string& target : server.targets())
        EXPECT_FALSE(target.starts_with("/releases")) << target;

    // A stored release whose page is not a release page any more is fetched again.
    write_text_file(cache() / "release-vendor__other.json", R"({"tag_name":"v1","html_url":"https://elsewhere.test/"})");
    // The stored release is recent enough by age, so it is the check of its page address that
    // sends the step back to the server. The total of 2 is one request from each run.
    std::vector<AppUpdate> again{unknown_row("Other.app", "1.0")};
    apply_github_releases(again, settings);
    EXPECT_EQ(again[0].latest_version, "2.0");
    EXPECT_EQ(requests_to("/api/repos/vendor/other/releases/latest"), 2u);
}

// Cache files are replaced whole: a link planted at a cache name is replaced, never written through.
TEST_F(GithubStep, ReplacesCacheFilesInsteadOfWritingThroughThem)
{
    const fs::path outside = home.path() / "Documents/notes.txt";
    write_text_file(outside, "my notes");
    fs::create_directories(cache());
    // The link needs its folder to exist, which is why the cache is created by hand before the
    // step runs.
    fs::create_symlink(outside, cache() / "github-repos.json");
    serve_catalogue("Tool.app", "vendor/tool");
    serve_release("vendor/tool", "v2.0");
    std::vector<AppUpdate> rows{unknown_row("Tool.app", "1.0")};
    apply_github_releases(rows, settings);

    // Reads the target of the link after the run: its text must be unchanged, while the cache name
    // itself must have stopped being a link.
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "my notes");
    EXPECT_FALSE(fs::is_symlink(cache() / "github-repos.json"));
    EXPECT_EQ(parse_repository_map(R"({"Tool.app":"vendor/tool"})")->at("Tool.app"), "vendor/tool");
    // A file that is replaced whole is first written under another name. No .tmp file may be left
    // behind once the step has finished.
    for (const auto& entry : fs::directory_iterator(cache()))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

TEST(CacheFreshness, CountsWholeSecondsAndRefusesTheFuture)
{
    const testing_support::TempDir dir;
    const fs::path file = dir.path() / "f.json";
    // A missing file counts as not fresh instead of raising an error, so a first run takes the
    // same path as an outdated cache.
    EXPECT_FALSE(is_file_fresh(file, 60)) << "missing";
    write_text_file(file, "{}");
    EXPECT_TRUE(is_file_fresh(file, 60));
    // An age of 120 seconds is above the limit of 60.
    testing_support::set_mtime(file, std::time(nullptr) - 120);
    EXPECT_FALSE(is_file_fresh(file, 60));
    // One hour ahead gives an age of -3600, which is below the limit of 86400 when compared as a
    // signed number. Future times therefore need a refusal of their own, or such a file would stay
    // fresh until well after that time.
    testing_support::set_mtime(file, std::time(nullptr) + 3600);
    EXPECT_FALSE(is_file_fresh(file, 86400));
}

}  // namespace
}  // namespace brisklane::apps
