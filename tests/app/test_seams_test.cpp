/*
 * Checks how a JSON fixture named on the command line replaces folders, addresses and tool paths
 * at start. Which tests exist depends on BRISKLANE_TEST_SEAMS: with it, a good fixture must apply
 * for as long as the returned object lives and a bad one must give an error; without it, the
 * argument must have no effect. The result has two layers, an outer one for success or error and
 * an inner one that is empty when no fixture is in use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_seams.h"
#include "platform/tool_table.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::app {
namespace {

// Builds the argument list of a program start, with the program's own name first and the fixture
// path right after the argument that announces it.
std::vector<std::string> start_with(const std::string& fixture)
{
    return {"brisklane", "--browser-test-endpoints", std::string(test_fixture_argument), fixture};
}

#ifdef BRISKLANE_TEST_SEAMS

TEST(TestSeams, AFixtureSetsRootsAndToolsForItsLifetime)
{
    testing_support::TempDir dir;
    const auto fixture = dir.path() / "fixture.json";
    // Sets only some of the values. The applications folder and the github_api address are left
    // out so that their defaults can be checked beside the replaced ones.
    testing_support::write_text_file(fixture,
        R"({"apps_roots": {"library": "/fixture/Library", "homebrew_prefixes": ["/fixture/brew"]}, "system_root": "/fixture/root",
            "updates": {"app_store_lookup": "https://127.0.0.1:9", "ca_file": "/fixture/ca.pem"},
            "tools": {"launchctl": "/fixture/fake-launchctl"}})");
    {
        // The inner block ends the life of seams before the tool path is looked up again; without
        // it the last checks would still see the fixture's tool.
        auto seams = load_test_seams(start_with(fixture.string()), true);
        ASSERT_TRUE(seams) << seams.error();
        ASSERT_TRUE(*seams);
        EXPECT_EQ((*seams)->apps_roots.library, "/fixture/Library");
        EXPECT_EQ((*seams)->apps_roots.applications, "/Applications") << "an unnamed root keeps its default";
        EXPECT_EQ((*seams)->system_root, std::filesystem::path("/fixture/root"));
        EXPECT_EQ((*seams)->apps_roots.homebrew_prefixes, std::vector<std::filesystem::path>{"/fixture/brew"});
        EXPECT_EQ((*seams)->updates.endpoints.app_store_lookup, "https://127.0.0.1:9");
        EXPECT_EQ((*seams)->updates.endpoints.github_api, "https://api.github.com") << "an unnamed address keeps its default";
        EXPECT_EQ((*seams)->updates.trust.ca_file, "/fixture/ca.pem");
        EXPECT_EQ(platform::tool_path("launchctl"), "/fixture/fake-launchctl");
    }
    // The tool table is shared by the whole process, so the replacement must be undone when seams
    // goes, or later tests would run the fake tool.
    EXPECT_NE(platform::tool_path("launchctl"), "/fixture/fake-launchctl");
    // The same arguments with the second parameter false give a success that holds nothing, so the
    // fixture is ignored and not reported as an error.
    EXPECT_FALSE(*load_test_seams(start_with(fixture.string()), false)) << "only with the test endpoints";
}

TEST(TestSeams, ABrokenFixtureStopsTheStart)
{
    testing_support::TempDir dir;
    // Each text breaks one rule: folders and certificate files need absolute paths, a tool must be
    // a known one, the top level must be an object, and an address must be a string.
    for (const char* text : {R"({"apps_roots": {"library": "relative"}})", R"({"system_root": "relative"})",
             R"({"tools": {"no-such-tool": "/x"}})", "[]", R"({"updates": {"ca_file": "ca.pem"}})", R"({"updates": {"github_api": 1}})",
             R"({"achievements": {"ca_file": "ca.pem"}})", R"({"achievements": {"api_base": 1}})"}) {
        SCOPED_TRACE(text);
        const auto fixture = dir.path() / "fixture.json";
        testing_support::write_text_file(fixture, text);
        const auto seams = load_test_seams(start_with(fixture.string()), true);
        ASSERT_FALSE(seams);
        // Only the common start with the fixture's path is compared; the reason after it differs
        // from row to row, and SCOPED_TRACE tells which row failed.
        EXPECT_TRUE(seams.error().starts_with("Could not use the test fixture " + fixture.string() + ": ")) << seams.error();
    }
}

#else

// The named file does not exist, so an attempt to read it could not end in this empty success.
TEST(TestSeams, AReleaseBuildIgnoresTheArgument)
{
    const auto seams = load_test_seams(start_with("/no/such/file"), true);
    ASSERT_TRUE(seams);
    EXPECT_FALSE(*seams);
}

#endif

}  // namespace
}  // namespace brisklane::app
