#include "core/app_paths.h"

#include <ostream>

#include <gtest/gtest.h>

#include "support/fake_home.h"

namespace brisklane::core {
namespace {

using testing_support::ScopedHome;

struct TildeCase {
    const char* name;
    std::optional<std::string> home;  // nothing: HOME unset
    const char* input;
    const char* expanded;
};
void PrintTo(const TildeCase& c, std::ostream* os) { *os << c.name; }
class ExpandTilde : public testing::TestWithParam<TildeCase> {};

TEST_P(ExpandTilde, ReplacesOnlyALeadingTildeWithHome)
{
    const TildeCase& c = GetParam();
    const ScopedHome home(c.home);
    EXPECT_EQ(expand_tilde(c.input).native(), c.expanded);
}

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
    EXPECT_EQ(expand_scan_roots({"~/Movies", "", " ~/Music", "\xE3\x80\x80", "/Volumes/Photos"}), expected);
}

TEST(ExpandScanRoots, NothingLeftMeansTheRoot)
{
    EXPECT_EQ(expand_scan_roots({"", "   "}), std::vector<std::filesystem::path>{"/"});
    EXPECT_EQ(expand_scan_roots({}), std::vector<std::filesystem::path>{"/"});
}

TEST(AppDataDir, JoinsHomeWithTheApplicationFolder)
{
    const ScopedHome home(std::string("/Users/me/"));
    auto dir = app_data_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->native(), "/Users/me/Library/Application Support/com.brisklane.app");
}

TEST(AppDataDir, EmptyOrUnsetHomeFallsBackToThePasswordDatabase)
{
    const auto from_database = password_home_dir();
    for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        const ScopedHome home(value);
        EXPECT_EQ(home_dir(), from_database);
        auto dir = app_data_dir();
        if (!from_database) {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error(), "Could not resolve application data directory");
            continue;
        }
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(*dir, *from_database / "Library/Application Support/com.brisklane.app");
    }
}

TEST(AppDataDir, HomeVariableWinsOverThePasswordDatabase)
{
    const ScopedHome home(std::string("/srv/elsewhere"));
    EXPECT_EQ(home_dir(), std::filesystem::path("/srv/elsewhere"));
}

}  // namespace
}  // namespace brisklane::core
