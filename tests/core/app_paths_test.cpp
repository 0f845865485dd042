/*
 * Checks how paths are derived from the environment: tilde expansion, the list of scan roots, and
 * the folders where the program keeps its data, logs and cache. Scoped objects set or unset HOME
 * and the XDG variables for one test at a time, and the functions under test must run while those
 * objects are alive. The tables compare exact results, including odd input such as an empty HOME
 * or relative XDG values. The last tests cover the order of sources for the home folder: the
 * variable first, then the password database.
 */
#include "core/app_paths.h"

#include <ostream>

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/junk_home.h"

namespace brisklane::core {
namespace {

using testing_support::ScopedHome;

struct TildeCase {
    const char* name;
    std::optional<std::string> home;  // nothing: HOME unset
    const char* input;
    const char* expanded;
};
// GoogleTest calls this to print a parameter, so a failure shows the row's name instead of raw
// bytes.
void PrintTo(const TildeCase& c, std::ostream* os) { *os << c.name; }
class ExpandTilde : public testing::TestWithParam<TildeCase> {};

TEST_P(ExpandTilde, ReplacesOnlyALeadingTildeWithHome)
{
    const TildeCase& c = GetParam();
    const ScopedHome home(c.home);
    // Comparing native() checks the exact spelling; comparing paths goes by element and would
    // treat a doubled slash as a single one.
    EXPECT_EQ(expand_tilde(c.input).native(), c.expanded);
}

// The tilde and one following slash are dropped and the rest is joined to HOME as a path. "~//etc"
// leaves "/etc", and joining an absolute path replaces the left side. "~alice/x" leaves "alice/x",
// with no lookup of another user. When nothing is left, HOME is returned as it stands, so "~/"
// gains no trailing slash and "/Users/me/" keeps its own.
INSTANTIATE_TEST_SUITE_P(Inputs, ExpandTilde, testing::Values(
    TildeCase{"empty",                 "/Users/me",  "",           ""},
    TildeCase{"no_tilde",              "/Users/me",  "/tmp/x",     "/tmp/x"},
    TildeCase{"blank_before_tilde",    "/Users/me",  " ~/x",       " ~/x"},
    TildeCase{"home_unset",            std::nullopt, "~/x",        "~/x"},
    TildeCase{"lone_tilde",            "/Users/me",  "~",          "/Users/me"},
    TildeCase{"tilde_slash",           "/Users/me",  "~/",         "/Users/me"},
    TildeCase{"tilde_rest",            "/Users/me",  "~/Movies/a", "/Users/me/Movies/a"},
    TildeCase{"other_user_not_looked", "/Users/me",  "~alice/x",   "/Users/me/alice/x"},
    TildeCase{"double_slash_is_root",  "/Users/me",  "~//etc",     "/etc"},
    TildeCase{"home_trailing_slash",   "/Users/me/", "~/a",        "/Users/me/a"},
    TildeCase{"lone_tilde_home_slash", "/Users/me/", "~",          "/Users/me/"},
    TildeCase{"empty_home_relative",   "",           "~/x",        "x"},
    TildeCase{"empty_home_lone_tilde", "",           "~",          ""},
    TildeCase{"not_trimmed",           "/Users/me",  "~/x ",       "/Users/me/x "}),
    [](const testing::TestParamInfo<TildeCase>& info) { return info.param.name; });

TEST(ExpandScanRoots, DropsBlankEntriesAndExpandsTheRestInOrder)
{
    const ScopedHome home(std::string("/Users/me"));
    const std::vector<std::filesystem::path> expected{"/Users/me/Movies", " ~/Music", "/Volumes/Photos"};
    // The three escaped bytes are the ideographic space U+3000, which counts as blank. " ~/Music"
    // is not blank, so it stays, but its tilde is not the first character and is left alone.
    EXPECT_EQ(expand_scan_roots({"~/Movies", "", " ~/Music", "\xE3\x80\x80", "/Volumes/Photos"}), expected);
}

TEST(ExpandScanRoots, NothingLeftMeansTheRoot)
{
    // A list that is empty, or becomes empty once blanks are dropped, turns into the root folder,
    // so the caller still gets one place to scan.
    EXPECT_EQ(expand_scan_roots({"", "   "}), std::vector<std::filesystem::path>{"/"});
    EXPECT_EQ(expand_scan_roots({}), std::vector<std::filesystem::path>{"/"});
}

// The variables the program's own places follow, each unset for the object's lifetime unless
// the row sets it.
struct PlacesEnvironment {
    // No value leaves the variable unset, while an empty string sets it to empty; the rows expect
    // the default folder for both.
    std::optional<std::string> data_home;
    std::optional<std::string> state_home;
    std::optional<std::string> cache_home;
};

struct PlacesCase {
    const char* name;
    PlacesEnvironment env;
    OwnPlaces places;
};
void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }
class XdgPlaces : public testing::TestWithParam<PlacesCase> {};

TEST_P(XdgPlaces, FollowTheBaseFolders)
{
    const PlacesCase& c = GetParam();
    // These three must outlive the calls below, and setting all of them keeps the values of the
    // machine running the test out of the result.
    const testing_support::ScopedEnv data("XDG_DATA_HOME", c.env.data_home);
    const testing_support::ScopedEnv state("XDG_STATE_HOME", c.env.state_home);
    const testing_support::ScopedEnv cache("XDG_CACHE_HOME", c.env.cache_home);
    const OwnPlaces got = xdg_places("/home/ada");
    EXPECT_EQ(got.data, c.places.data);
    EXPECT_EQ(got.logs, c.places.logs);
    EXPECT_EQ(got.program_log, c.places.program_log);
    EXPECT_EQ(got.scheduled_run_log, c.places.scheduled_run_log);
    EXPECT_EQ(got.agent_usage, c.places.agent_usage);
    EXPECT_EQ(got.cache, c.places.cache);
    EXPECT_EQ(own_places("/home/ada").data, c.places.data) << "a Linux build keeps its data in the XDG places";
}

// Data and agent usage follow the data variable, both log files the state variable, and the cache
// its own. In the last row "data" and "cache" are relative and the state value is empty, so the
// result equals the defaults row.
INSTANTIATE_TEST_SUITE_P(Environment, XdgPlaces, testing::Values(
    PlacesCase{"defaults", {},
        {"/home/ada/.local/share/brisklane", "/home/ada/.local/state/brisklane", "/home/ada/.local/state/brisklane/brisklane.log",
            "/home/ada/.local/state/brisklane/scheduler.log", "/home/ada/.local/share/brisklane/agent-usage",
            "/home/ada/.cache/brisklane"}},
    PlacesCase{"set", {"/srv/data", "/srv/state", "/srv/cache"},
        {"/srv/data/brisklane", "/srv/state/brisklane", "/srv/state/brisklane/brisklane.log", "/srv/state/brisklane/scheduler.log",
            "/srv/data/brisklane/agent-usage", "/srv/cache/brisklane"}},
    PlacesCase{"relative_values_are_ignored", {"data", "", "cache"},
        {"/home/ada/.local/share/brisklane", "/home/ada/.local/state/brisklane", "/home/ada/.local/state/brisklane/brisklane.log",
            "/home/ada/.local/state/brisklane/scheduler.log", "/home/ada/.local/share/brisklane/agent-usage",
            "/home/ada/.cache/brisklane"}}),
    [](const testing::TestParamInfo<PlacesCase>& info) { return info.param.name; });

// Where earlier Linux builds put everything, as on a Mac.
TEST(MacosPlaces, LieUnderTheLibraryFolder)
{
    const OwnPlaces got = macos_places("/Users/me");
    EXPECT_EQ(got.data, "/Users/me/Library/Application Support/com.brisklane.app");
    EXPECT_EQ(got.scheduled_run_log, "/Users/me/Library/Logs/com.brisklane.scheduler.log");
    // Agent usage does not lie inside the data folder here, unlike in the XDG layout.
    EXPECT_EQ(got.agent_usage, "/Users/me/Library/Application Support/Brisklane/agent-usage");
    EXPECT_EQ(got.cache, "/Users/me/Library/Caches/com.brisklane.app");
}

TEST(AppDataDir, JoinsHomeWithTheApplicationFolder)
{
    // The trailing slash must not be doubled in the joined path. XDG_DATA_HOME is unset below
    // because an absolute value there would win over HOME.
    const ScopedHome home(std::string("/home/me/"));
    const testing_support::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    auto dir = app_data_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->native(), "/home/me/.local/share/brisklane");
}

TEST(AppDataDir, EmptyOrUnsetHomeFallsBackToThePasswordDatabase)
{
    // The expected value depends on the machine. An account without a usable entry gives nothing,
    // and the loop then expects the error instead of a folder.
    const auto from_database = password_home_dir();
    const testing_support::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        // Empty and unset are treated alike; an empty HOME taken literally would give a path
        // relative to the working folder.
        const ScopedHome home(value);
        EXPECT_EQ(home_dir(), from_database);
        auto dir = app_data_dir();
        if (!from_database) {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error(), "Could not resolve application data directory");
            continue;
        }
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(*dir, *from_database / ".local/share/brisklane");
    }
}

TEST(AppDataDir, HomeVariableWinsOverThePasswordDatabase)
{
    const ScopedHome home(std::string("/srv/elsewhere"));
    // The value is returned as given, although the test never creates that folder.
    EXPECT_EQ(home_dir(), std::filesystem::path("/srv/elsewhere"));
}

}  // namespace
}  // namespace brisklane::core
