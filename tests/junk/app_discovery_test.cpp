/*
 * These tests tie installed apps to what can be cleared for them: bundles found on disk, process
 * names that show an app is running, and the cache and language folders offered per app. Discovery
 * and the language scan walk temporary folders filled by each test. The cache scan gets its apps
 * and process names as hand-written lists, so its result does not depend on what is installed or
 * running. One process test does read the real machine and looks for itself there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "junk/app_caches.h"
#include "junk/app_discovery.h"
#include "junk/language_packs.h"
#include "support/fake_home.h"
#include "support/junk_home.h"
#include "support/temp_dir.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_info_plist;

TEST(DiscoverInstalledApps, FindsBundlesTwoLevelsDownAndSkipsApple)
{
    FakeHome home;
    testing_support::TempDir apps;
    const testing_support::ScopedXdgFolders xdg(home.path(), apps.path() / "share");  // no system .desktop files
    // The extension counts in any letter case.
    write_info_plist(apps.path() / "Foo.APP", "com.example.foo", "Foo");
    // A bundle without an Info.plist gives no app.
    fs::create_directories(apps.path() / "NoPlist.app");
    write_info_plist(apps.path() / "Utilities/Bar.app", "com.example.bar", "  ");
    // Two folders above the bundle is one too many, so Baz is missing from the result, while
    // Utilities/Bar.app is found.
    write_info_plist(apps.path() / "Vendor/Sub/Baz.app", "com.example.baz", "Baz");
    write_info_plist(apps.path() / "Safari.app", "com.apple.Safari", "Safari");
    // Only the start "com.apple" is shared with Apple's ids; without a dot after it the app is not
    // taken for one of Apple's.
    write_info_plist(apps.path() / "Juice.app", "com.applejuice.x", "Juice");
    write_info_plist(home.path() / "Applications/Mine.app", "com.jetbrains.goland", "GoLand");
    // The case differs from the id com.example.foo on purpose: the match ignores case, and the
    // name is reported as it is spelled on disk.
    home.make_dir("Library/Caches/COM.Example.Foo");
    home.make_dir("Library/Caches/com.jetbrains.goland");
    // The name matches Juice's id, but a symlink is not reported as a cache folder the app owns.
    fs::create_directory_symlink(home.path() / "Library/Caches/COM.Example.Foo", home.path() / "Library/Caches/com.applejuice.x");

    const AppDiscovery found = discover_installed_apps(home.path(), apps.path(), FolderListings{});
    std::vector<std::string> names;
    for (const DiscoveredApp& app : found.apps)
        names.push_back(app.name + "/" + app.executable);
    // Blank display names fall back to the file stem; a missing executable is the stem too.
    // Bundles come in path order, so where the home's bundle lands depends on the two temporary
    // folders' random names.
    std::vector<std::string> expected{"Foo/Foo", "Juice/Juice", "Bar/Bar"};
    const auto home_bundle = apps.path() < home.path() ? expected.end() : expected.begin();
    expected.insert(home_bundle, "GoLand/Mine");
    EXPECT_EQ(names, expected);
    // The GoLand cache is left out although the app itself is listed; its id is one that
    // is_excluded_bundle_id accepts.
    EXPECT_EQ(found.owned_cache_names, std::vector<std::string>{"COM.Example.Foo"});
}

TEST(IsExcludedBundleId, ExactDotAndPrefixForms)
{
    // An id below an excluded one counts when a dot follows, as in Chrome.canary. The next id,
    // chromecast, merely begins with the same letters.
    EXPECT_TRUE(is_excluded_bundle_id("com.google.Chrome.canary"));
    EXPECT_FALSE(is_excluded_bundle_id("com.google.chromecast"));
    EXPECT_TRUE(is_excluded_bundle_id("com.jetbrains.goland"));
    EXPECT_TRUE(is_excluded_bundle_id("COM.BRISKLANE"));
    EXPECT_FALSE(is_excluded_bundle_id(""));
}

// On this machine's own ps and procfs: an app counts as running whichever of the two answers.
TEST(RunningProcessNames, HoldThisTestsOwnProcess)
{
    // The file ends in a newline, which is cut off. Linux keeps at most 15 characters of the name,
    // so a longer test binary is looked up by its shortened name.
    const auto comm = testing_support::read_text_file("/proc/self/comm");
    const auto own = comm.substr(0, comm.find('\n'));
    EXPECT_TRUE(is_app_running(own, running_process_names())) << own;
}

struct RunningCase {
    const char* name;
    const char* executable;
    std::vector<std::string> processes;
    bool running;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }
class IsAppRunning : public testing::TestWithParam<RunningCase> {};

TEST_P(IsAppRunning, ExactNameOrLongPrefix)
{
    // The process names in the cases are in lower case, while the executables are not; the
    // function has to level the difference.
    const std::unordered_set<std::string> set(GetParam().processes.begin(), GetParam().processes.end());
    EXPECT_EQ(is_app_running(GetParam().executable, set), GetParam().running);
}

// Linux cuts process names to 15 characters, so a 20-letter executable matches its first 15
// letters. With 14 letters the name cannot be such a cut, and a 10-letter executable is never cut,
// so neither matches.
INSTANTIATE_TEST_SUITE_P(Rule, IsAppRunning, testing::Values(
    RunningCase{"exact_any_case", "Foo", {"foo"}, true},
    RunningCase{"prefix_of_fifteen", "ABCDEFGHIJKLMNOPQRST", {"abcdefghijklmno"}, true},
    RunningCase{"prefix_of_fourteen", "ABCDEFGHIJKLMNOPQRST", {"abcdefghijklmn"}, false},
    RunningCase{"short_executable_never_by_prefix", "ABCDEFGHIJ", {"abcdefghi"}, false},
    RunningCase{"nothing_running", "Foo", {}, false}),
    [](const testing::TestParamInfo<RunningCase>& info) { return info.param.name; });

TEST(ScanElectronAppCaches, OneRowPerAppAndSharedKeysBelongToNobody)
{
    FakeHome home;
    // Without the space both names lead to this one folder, so neither app gets a row for it.
    home.write_sized("Library/Application Support/FooPro/Cache/a", 4096);  // Foo Pro and FooPro collide
    // The space in "Acme Studio" can also stand for a folder level, vendor then product.
    home.write_sized("Library/Application Support/Acme/Studio/GPUCache/a", 8192);
    home.write_sized("Library/Application Support/Acme/Studio/Cache/a", 8192);
    home.write_sized("Library/Caches/com.acme.studio/a", 4096);
    // Zoom gives no row although this folder has content and no other app in the list claims it.
    home.write_sized("Library/Application Support/zoom.us/Cache/a", 4096);
    const std::vector<DiscoveredApp> apps{{"Foo Pro", "com.a.foo", "FooA", "FooA"},
                                          {"FooPro", "com.b.foo", "FooB", "FooB"},
                                          {"Acme Studio", "com.acme.studio", "AcmeStudio", "AcmeStudio"},
                                          {"Zoom", "us.zoom.xos", "zoom.us", "zoom.us"}};
    const std::atomic<bool> cancel{false};
    const auto items = scan_electron_app_caches(home.path(), apps, {"acmestudio"}, FolderListings{}, safety::read_guard_context(), cancel);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Acme Studio");
    // 8192 for each of Cache and GPUCache and 4096 for the folder named after the bundle id:
    // 20480.
    EXPECT_EQ(items[0].size, 20480u);
    EXPECT_EQ(items[0].path, home.path() / "Library/Application Support/Acme/Studio/Cache");  // equal sizes: by path
    EXPECT_EQ(items[0].targets.size(), 3u);
    EXPECT_TRUE(items[0].running);
    EXPECT_FALSE(items[0].safe_default);
    EXPECT_EQ(items[0].description, "Cache, GPUCache, Caches \u2014 rebuilt automatically; settings, documents and sign-in are "
                                    "untouched. App is running \u2014 quit it first for a complete clean");
    // With the cancel flag set from the start, the scan returns nothing.
    EXPECT_TRUE(scan_electron_app_caches(home.path(), apps, {}, FolderListings{}, safety::read_guard_context(), std::atomic<bool>{true}).empty());
}

TEST(ScanLanguagePacks, ListsNonEnglishFoldersOfUnsignedBundles)
{
    testing_support::TempDir apps;
    // The first five codes are English or the base and are not listed. "eng" is not recognised as
    // English, and the empty code makes a folder named just ".lproj"; both are listed.
    for (const char* code : {"en", "en_GB", "en-AU", "Base", "English", "fr", "zh_CN", "pt-BR", "eng", "de", ""})
        testing_support::write_file_of_size(apps.path() / "Foo.app/Contents/Resources" / (std::string(code) + ".lproj") / "x", 4096);
    testing_support::write_text_file(apps.path() / "Foo.app/Contents/Resources/file.lproj", "not a folder");
    testing_support::write_file_of_size(apps.path() / "Signed.app/Contents/Resources/fr.lproj/x", 4096);
    // This folder marks the bundle as signed. Taking files out of a signed bundle would break its
    // seal, so its fr.lproj is not offered.
    fs::create_directories(apps.path() / "Signed.app/Contents/_CodeSignature");
    // Unlike app discovery, this scan does not look into sub-folders of the apps folder.
    testing_support::write_file_of_size(apps.path() / "Utilities/Deep.app/Contents/Resources/fr.lproj/x", 4096);
    const auto items = scan_language_packs(apps.path(), std::nullopt, FolderListings{}, std::atomic<bool>{false});
    std::vector<std::string> codes;
    for (const JunkItem& item : items)
        codes.push_back(item.description);
    // Sorting takes the scan's order out of the comparison. The empty code comes first, since a
    // space sorts before letters.
    std::ranges::sort(codes);
    EXPECT_EQ(codes, (std::vector<std::string>{" localization in Foo", "de localization in Foo", "eng localization in Foo",
                                               "fr localization in Foo", "pt-BR localization in Foo",
                                               "zh_CN localization in Foo"}));
}

}  // namespace
}  // namespace brisklane::junk
