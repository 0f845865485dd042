/*
 * Checks how installed applications are found and described: which folders are walked, which
 * bundles are left out, and where name, version, icon, size and dates come from. Most tests write
 * bundles into the fixture's temporary roots and call either a listing or read_app_info on a
 * single bundle. Last-use dates come from the mdls tool, which one test replaces with a fake, and
 * the parser for its output has its own table of cases. The JSON form is checked too, including
 * paths that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/inventory.h"
#include "apps/last_used.h"
#include "apps_fixture.h"
#include "safety/protected_paths.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::FakeTools;
using testing_support::plist_xml;
using testing_support::write_bundle;
using testing_support::write_text_file;

// Keeps the order of the listing, so comparing the result also checks the sorting.
std::vector<std::string> names_of(const std::vector<InstalledApp>& apps)
{
    std::vector<std::string> names;
    for (const InstalledApp& app : apps)
        names.push_back(app.name);
    return names;
}

// Returns a reference into the vector passed in, so the vector must outlive it; do not call this
// on a temporary. A missing name throws, which GoogleTest reports as a failure of that test.
const InstalledApp& named(const std::vector<InstalledApp>& apps, std::string_view name)
{
    for (const InstalledApp& app : apps)
        if (app.name == name)
            return app;
    throw std::runtime_error("no app named " + std::string(name));
}

// Inheriting the fixture lets tests use roots and home directly, and each test gets a new one
// because GoogleTest builds a new object per test.
class Inventory : public testing::Test, protected AppsFixture {};

TEST_F(Inventory, WalksTheRootsOneLevelDeepAndSortsByName)
{
    // Eight bundles are written and four are listed. Deep lies two folders below its root, Shout
    // has its extension in capitals, and Safari and Maps carry Apple identifiers.
    write_bundle(roots.applications / "zed.app", plist_xml({{"CFBundleIdentifier", "com.vendor.zed"}}));
    write_bundle(roots.applications / "Utilities/Alpha.app", std::string(testing_support::binary_alpha_info_plist()));
    write_bundle(roots.applications / "Vendor/Sub/Deep.app", plist_xml({{"CFBundleName", "Deep"}}));
    write_bundle(roots.applications / "Shout.APP", plist_xml({{"CFBundleName", "Shout"}}));
    // The identifier is matched without regard to case, so this one is still Apple's. Applesauce
    // shows that the match includes the dot after "apple", since com.applesauce.app stays in the
    // list.
    write_bundle(roots.applications / "Safari.app", plist_xml({{"CFBundleIdentifier", "COM.Apple.Safari"}}));
    write_bundle(roots.applications / "Applesauce.app", plist_xml({{"CFBundleIdentifier", "com.applesauce.app"}}));
    write_bundle(roots.system_applications / "Maps.app", plist_xml({{"CFBundleIdentifier", "com.apple.Maps"}}));
    // The display name wins over CFBundleName, and this bundle is found through the Applications
    // folder of the home directory.
    write_bundle(home.path() / "Applications/Mine.app",
        plist_xml({{"CFBundleDisplayName", "My Tool"}, {"CFBundleName", "ignored"}, {"CFBundleVersion", "7"}}));

    const auto apps = list_installed_apps(roots);
    // zed before Mine would be byte order; names are compared lower-cased.
    EXPECT_EQ(names_of(apps), (std::vector<std::string>{"Alpha", "Applesauce", "My Tool", "zed"}));

    const InstalledApp& alpha = named(apps, "Alpha");  // read from the binary property list
    EXPECT_EQ(alpha.bundle_id, "com.vendor.alpha");
    EXPECT_EQ(alpha.version, "2.1");
    EXPECT_EQ(named(apps, "My Tool").version, "7") << "CFBundleVersion stands in for the short version";
    EXPECT_EQ(named(apps, "zed").version, std::nullopt);
    EXPECT_FALSE(named(apps, "zed").icon_png) << "the listing never renders icons";
}

TEST_F(Inventory, ABundleWithoutItsPropertyListKeepsItsFileNameAndFindsItsIcon)
{
    const fs::path bundle = write_bundle(roots.applications / "Plain.app", std::nullopt);
    // The file holds only four bytes and is no usable picture, yet its path is reported:
    // read_app_info looks for the icon by name and does not decode it.
    write_text_file(bundle / "Contents/Resources/AppIcon.icns", "icns");

    const auto app = read_app_info(bundle);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "Plain");
    EXPECT_EQ(app->bundle_id, "");
    EXPECT_EQ(app->version, std::nullopt);
    EXPECT_EQ(app->icon_path, (bundle / "Contents/Resources/AppIcon.icns").string());
    EXPECT_FALSE(read_app_info(write_bundle(roots.applications / "Loud.APP", std::nullopt)))
        << "only a lower-case extension is an application here";
}

// A bundle whose file name is not UTF-8 is listed in the wire form, so the uninstaller and the
// update are sent back the path that names it; its name shows U+FFFD.
TEST_F(Inventory, ABundleWhoseNameIsNotUtf8IsListedInTheWireForm)
{
    // A lone E9 byte followed by a dot is not valid UTF-8, though a file system that treats names
    // as bytes can store it.
    const fs::path bundle = write_bundle(roots.applications / "Caf\xE9.app", std::nullopt);
    write_text_file(bundle / "Contents/Resources/AppIcon.icns", "icns");
    const auto app = read_app_info(bundle);
    ASSERT_TRUE(app);
    // The struct keeps the raw bytes of the path; the wire form appears only on conversion to
    // JSON.
    EXPECT_EQ(app->path, bundle.native());
    EXPECT_EQ(app->name, "Caf\xEF\xBF\xBD");
    const core::Json json = *app;
    // The bad byte becomes a NUL followed by its two hex digits, here "E9". The length 3 is needed
    // because the literal starts with that NUL. All three are ASCII, so the resulting path is
    // valid UTF-8.
    const std::string wire = (roots.applications / "Caf").string() + std::string("\0E9", 3) + ".app";
    EXPECT_EQ(json.at("path"), wire);
    EXPECT_EQ(json.at("icon_path"), wire + "/Contents/Resources/AppIcon.icns");
    EXPECT_NO_THROW((void)json.dump());
}

TEST_F(Inventory, ValuesOfAnotherTypeCountAsMissing)
{
    // Each key falls back by itself: the name to the file name, the short version to
    // CFBundleVersion, and the identifier to an empty string.
    const fs::path bundle = write_bundle(roots.applications / "Odd.app",
        plist_xml({{"CFBundleName", "<integer>3</integer>"}, {"CFBundleShortVersionString", "<true/>"},
            {"CFBundleVersion", "1.0"}, {"CFBundleIdentifier", "<array/>"}}));
    const auto app = read_app_info(bundle);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "Odd");
    EXPECT_EQ(app->bundle_id, "");
    EXPECT_EQ(app->version, "1.0");
}

// One bundle layout with the icon that should be found in it; files are created under
// Contents/Resources, and expected is relative to that folder.
struct IconCase {
    const char* name;
    const char* icon_file;  // nullptr: no CFBundleIconFile key
    std::vector<const char*> files;
    const char* expected;   // nullptr: no icon
};
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }
class IconPath : public testing::TestWithParam<IconCase>, protected AppsFixture {};

TEST_P(IconPath, FirstMatchWins)
{
    const IconCase& c = GetParam();
    std::map<std::string, std::string> keys{{"CFBundleName", "App"}};
    // The key is added only when there is a value, because building a std::string from a null
    // pointer is undefined.
    if (c.icon_file != nullptr)
        keys.emplace("CFBundleIconFile", c.icon_file);
    const fs::path bundle = write_bundle(roots.applications / "App.app", plist_xml(keys));
    for (const char* file : c.files)
        write_text_file(bundle / "Contents/Resources" / file, "x");
    const auto app = read_app_info(bundle);
    ASSERT_TRUE(app);
    if (c.expected == nullptr)
        EXPECT_EQ(app->icon_path, std::nullopt);
    else
        EXPECT_EQ(app->icon_path, (bundle / "Contents/Resources" / c.expected).string());
}

// The order of preference is the file named in the property list, then AppIcon.icns, then another
// icns file in the folder. A name that already ends in an icns extension, in whatever case, gets
// no second one. A value with path separators is not followed out of the bundle.
INSTANTIATE_TEST_SUITE_P(Bundles, IconPath, testing::Values(
    IconCase{"name_without_extension", "Main", {"AppIcon.icns", "Main.icns"}, "Main.icns"},
    IconCase{"name_with_extension_in_capitals", "Main.ICNS", {"Main.ICNS"}, "Main.ICNS"},
    IconCase{"named_file_missing", "Gone", {"AppIcon.icns"}, "AppIcon.icns"},
    IconCase{"first_icns_of_the_folder", nullptr, {"readme.txt", "Other.Icns"}, "Other.Icns"},
    IconCase{"a_path_is_no_file_name", "../../escape", {}, nullptr},
    IconCase{"none", nullptr, {"readme.txt"}, nullptr}),
    [](const testing::TestParamInfo<IconCase>& info) { return info.param.name; });

TEST_F(Inventory, SizeCountsHardLinksOnceAndLinksNotAtAll)
{
    const fs::path bundle = write_bundle(roots.applications / "Big.app", std::nullopt);
    testing_support::write_file_of_size(bundle / "Contents/MacOS/tool", 8192);
    fs::create_hard_link(bundle / "Contents/MacOS/tool", bundle / "Contents/MacOS/tool-again");
    fs::create_symlink("/usr/bin/env", bundle / "Contents/MacOS/link");
    // The expected size is measured from the file itself, since the space it takes on disk may be
    // more than its 8192 bytes.
    const std::uint64_t one_copy = bundle_disk_size(bundle / "Contents/MacOS/tool");
    EXPECT_GE(one_copy, 8192u);
    // Equality means that the second hard link, the symbolic link and the folders themselves all
    // add nothing.
    EXPECT_EQ(bundle_disk_size(bundle), one_copy);

    fs::create_directory_symlink(bundle, roots.applications / "Shortcut.app");
    testing_support::set_mtime(roots.applications / "Shortcut.app", 1'000'000'000);
    const auto linked = read_app_info(roots.applications / "Shortcut.app");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->app_size, 0u) << "a link to a bundle occupies nothing itself";
    EXPECT_EQ(linked->modified, 1'000'000'000) << "the link's own time";
    EXPECT_GT(linked->age_days, 9000u);
}

TEST_F(Inventory, WithoutHomeOnlyTheSystemFoldersAreWalked)
{
    const testing_support::ScopedHome unset(std::nullopt);
    // Without a home directory there is no personal Applications folder to add, and the two
    // remaining roots keep this order.
    EXPECT_EQ(application_roots(roots), (std::vector<fs::path>{roots.applications, roots.system_applications}));
}

TEST_F(Inventory, ProtectedBundlesAreNotOfferedAndIconsAreFilled)
{
    const fs::path kept = write_bundle(roots.applications / "Kept.app", plist_xml({{"CFBundleName", "Kept"}}));
    write_text_file(kept / "Contents/Resources/AppIcon.icns", testing_support::solid_icns(10, 20, 30, 255));
    const fs::path hidden = write_bundle(roots.applications / "Vault/Hidden.app", plist_xml({{"CFBundleName", "Hidden"}}));
    // The protected path is the enclosing Vault folder, not the bundle, so protection has to reach
    // everything beneath it.
    ASSERT_TRUE(safety::add_protected_path(hidden.parent_path().string()));

    const auto apps = installed_apps_with_icons(roots);
    // An assertion that stops the test is needed here, because the next check reads the first
    // element.
    ASSERT_EQ(names_of(apps), std::vector<std::string>{"Kept"});
    EXPECT_TRUE(apps[0].icon_png);
}

// An empty unix_seconds means that the text must be refused.
struct DateCase {
    const char* name;
    const char* text;
    std::optional<std::int64_t> unix_seconds;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }
class MdlsDate : public testing::TestWithParam<DateCase> {};

TEST_P(MdlsDate, ReadsOrRefuses)
{
    EXPECT_EQ(parse_mdls_date(GetParam().text), GetParam().unix_seconds);
}

// Times are read as UTC: 1705314225 is 10:23:45 on 15 January 2024, and without seconds the result
// is 45 less. Whatever follows the time is ignored. A day past the end of its month is carried
// over, so 31 February 2023 becomes 3 March, whereas month 13 and second 61 are refused. The
// leading minus adds an empty fourth part to the date, which fails.
INSTANTIATE_TEST_SUITE_P(Spotlight, MdlsDate, testing::Values(
    DateCase{"with_zone", "2024-01-15 10:23:45 +0000\n", 1705314225},
    DateCase{"zone_word_ignored", "2024-01-15 10:23:45 whatever", 1705314225},
    DateCase{"no_seconds", "2024-01-15 10:23", 1705314180},
    DateCase{"plus_signs_allowed", "+2024-+01-15 10:23:+45", 1705314225},
    DateCase{"minus_sign_splits_the_date", "-2024-01-15 10:23:45", std::nullopt},
    DateCase{"day_past_the_month_runs_on", "2023-02-31 00:00:00", 1677801600},  // 3 March 2023
    DateCase{"null", "(null)", std::nullopt},
    DateCase{"empty", "  \n", std::nullopt},
    DateCase{"month_13", "2024-13-01 00:00:00", std::nullopt},
    DateCase{"second_61", "2024-01-01 00:00:61", std::nullopt},
    DateCase{"one_word", "2024-01-15", std::nullopt},
    DateCase{"not_a_number", "2024-01-1x 10:23:45", std::nullopt}),
    [](const testing::TestParamInfo<DateCase>& info) { return info.param.name; });

TEST_F(Inventory, LastUsedComesFromMdlsAndNeedsTheToolToSucceed)
{
    const fs::path bundle = write_bundle(roots.applications / "Used.app", std::nullopt);
    FakeTools fakes;
    fakes.install("mdls", FakeToolSpec{.stdout_text = "2024-01-15 10:23:45 +0000\n"});
    const auto app = read_app_info(bundle);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->last_used, 1705314225);
    ASSERT_TRUE(app->days_since_used);
    // Only a lower bound can be checked, because the number of days grows with the real clock.
    EXPECT_GT(*app->days_since_used, 600u);
    // The recorded arguments leave out the program name. With -raw, mdls prints the bare value
    // without the attribute name, which is the form the date parser expects.
    EXPECT_EQ(fakes.calls("mdls").at(0).argv,
        (std::vector<std::string>{"-name", "kMDItemLastUsedDate", "-raw", bundle.string()}));

    // The output is the same valid date as before, so only the exit code can make the reading go
    // away.
    fakes.install("mdls", FakeToolSpec{.stdout_text = "2024-01-15 10:23:45 +0000\n", .exit_code = 1});
    EXPECT_EQ(read_app_info(bundle)->last_used, std::nullopt);
    EXPECT_EQ(read_app_info(bundle)->days_since_used, std::nullopt);
}

TEST(InstalledAppJson, KeysInOrderAndNoIconKeyWithoutAnIcon)
{
    // The values fill the struct by position, so adding or moving a member shifts everything after
    // it. The third nullopt is the icon picture.
    InstalledApp app{"/Applications/A.app", "A", "", std::nullopt, std::nullopt, std::nullopt, 4096, 10, 2, std::nullopt, std::nullopt};
    // Empty optional values are written as null, except the icon picture, whose key is left out
    // altogether. The exact text also fixes the order of the keys.
    EXPECT_EQ(core::Json(app).dump(),
        R"({"path":"/Applications/A.app","name":"A","bundle_id":"","version":null,"icon_path":null,"app_size":4096,)"
        R"("modified":10,"age_days":2,"last_used":null,"days_since_used":null})");
    app.icon_png = "iVBO";
    EXPECT_EQ(core::Json(app).at("icon_png"), "iVBO");
}

}  // namespace
}  // namespace brisklane::apps
