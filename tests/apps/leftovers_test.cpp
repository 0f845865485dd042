/*
 * Pins down which files and package receipts are offered when an application is removed, from
 * matching one entry name up to the JSON of a finished result. The folder tests plant small files
 * in a fake home and a fake system library, search with the fixture's roots and compare sorted
 * path lists. found() runs the plain search with no other application given, while the calls to
 * unprotected_app_leftovers also weigh the bundles that installed() writes and the protected
 * paths. Receipts are read from literal text or from a scripted pkgutil.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/leftovers.h"
#include "apps/receipts.h"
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

// One entry name and whether it has to match the fixed identifier and name in the test body.
struct NameCase {
    const char* entry;
    bool matches;
};
// GoogleTest finds this overload through the argument's namespace and prints the entry name for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.entry; }
class LeftoverName : public testing::TestWithParam<NameCase> {};

// The identifier com.vendor.tool and the name "Tool App".
TEST_P(LeftoverName, MatchesByIdentifierOrName)
{
    EXPECT_EQ(leftover_name_matches(GetParam().entry, "com.vendor.tool", "Tool App"), GetParam().matches);
}

// The rows draw the line between a continuation and a longer word: com.vendor.tool-helper matches
// because a separator follows the identifier, com.vendor.toolbox does not because a letter does.
// Case and separators do not count when the whole name is compared, so tool-app and Tool App both
// reduce to toolapp.
INSTANTIATE_TEST_SUITE_P(ToolApp, LeftoverName, testing::Values(
    NameCase{"com.vendor.tool", true},
    NameCase{"com.vendor.tool.plist", true},
    NameCase{"com.vendor.tool.savedState", true},
    NameCase{"com.vendor.tool-helper", true},
    NameCase{"COM.Vendor.Tool", true},
    NameCase{"comvendortool", true},
    NameCase{"Tool App", true},
    NameCase{"tool-app", true},
    NameCase{"Tool App.plist", true},
    NameCase{"com.vendor.toolbox", false},
    NameCase{"Toolbox", false}));

TEST(LeftoverName, ShortNamesAndEmptyInputsMatchNothingByName)
{
    EXPECT_FALSE(leftover_name_matches("VLC", "", "VLC")) << "a match key of three bytes is too common";
    // The limit on short names must not block the identifier: the same application still matches
    // here, because the entry equals its identifier.
    EXPECT_TRUE(leftover_name_matches("org.videolan.vlc", "org.videolan.vlc", "VLC"));
    // An empty identifier or name is a prefix of every string, so it has to be refused and not
    // compared.
    EXPECT_FALSE(leftover_name_matches("anything", "", ""));
    // The space, the hyphen and the dot are dropped and C becomes c, while Ü, ï and ô keep their
    // bytes.
    EXPECT_EQ(match_key("Ünï Côde-2.0"), "Ünïcôde20") << "only ASCII capitals are lowered";
}

class FindLeftovers : public testing::Test, protected AppsFixture {
protected:
    // Plants a file in the fake system library and returns the path of the file itself. The
    // argument must be relative, since joining an absolute path would discard roots.library and
    // write outside the fixture.
    fs::path system(std::string_view relative) const
    {
        testing_support::write_text_file(roots.library / relative, "x");
        return roots.library / relative;
    }
    // The home counterpart of system(). The path starts at the home folder, so callers spell out
    // the leading Library/ that system() already implies.
    fs::path user(std::string_view relative) const { return home.write_text(relative, "x"); }
    // Sorts the expected paths as strings, the same order paths_of gives the results, so callers
    // may list them in any order.
    std::vector<std::string> texts(std::initializer_list<fs::path> paths) const
    {
        std::vector<std::string> out;
        for (const fs::path& path : paths)
            out.push_back(path.string());
        std::ranges::sort(out);
        return out;
    }
    // An application in the fixture's /Applications.
    void installed(std::string_view bundle_name, std::string_view bundle_id, std::string_view display_name) const
    {
        // The folder name and the display name are independent: a test below installs Tool.app,
        // which calls itself Tool App.
        write_bundle(roots.applications / bundle_name,
            plist_xml({{"CFBundleIdentifier", std::string(bundle_id)}, {"CFBundleName", std::string(display_name)}}));
    }
    // The leftover paths of the application, none other installed.
    std::vector<std::string> found(std::string_view bundle_id, std::string_view app_name) const
    {
        return paths_of(find_app_leftovers(bundle_id, app_name, {}, roots));
    }
    // Keeps the path alone. A test that cares about matched_by or selected has to compare the JSON
    // instead.
    static std::vector<std::string> paths_of(const std::vector<AppLeftover>& leftovers)
    {
        std::vector<std::string> paths;
        for (const AppLeftover& leftover : leftovers)
            paths.push_back(leftover.path);
        std::ranges::sort(paths);  // the home and the system tree are two temporary folders in either order
        return paths;
    }
};

TEST_F(FindLeftovers, UserFoldersByNameSystemFoldersMostlyByIdentifier)
{
    // The planted file lies inside the folder that matches. The search reports that folder, so the
    // expectation below uses parent_path().
    const auto support = user("Library/Application Support/Tool App/data");
    const auto prefs = user("Library/Preferences/com.vendor.tool.plist");
    const auto saved = user("Library/Saved Application State/com.vendor.tool.savedState");
    user("Library/Group Containers/com.vendor.tool/x");  // not a searched folder
    user("Library/Caches/com.vendor.toolbox");
    const auto agent = home.write_text("Library/LaunchAgents/com.vendor.tool.agent.plist", "x");
    const auto daemon = system("LaunchDaemons/com.vendor.tool.plist");
    system("LaunchDaemons/Tool App.plist");  // launch folders match by identifier only
    system("LaunchDaemons/com.apple.tool.plist");
    // Unlike the launch folders, the system's Application Support accepts a match by name alone.
    const auto system_support = system("Application Support/Tool App/x");
    system("Logs/com.vendor.tool.log");
    // Planted for the last check: it continues com.brisklane.app, so the empty result there comes
    // from a refusal and not from a lack of files.
    user("Library/Preferences/com.brisklane.app.plist");

    EXPECT_EQ(found("com.vendor.tool", "Tool App"),
        texts({support.parent_path(), prefs, saved, agent, daemon, system_support.parent_path()}));
    EXPECT_TRUE(found("", "").empty());
    EXPECT_TRUE(found("com.brisklane.app", "Brisklane").empty()) << "the product's own data";
}

// An identifier of fewer than three parts is the beginning of other makers' identifiers, in the
// user's folders as much as in the shared ones: only the name can match.
TEST_F(FindLeftovers, ATwoPartIdentifierMatchesNothingByIdentifier)
{
    // These entries would all match if com.vendor were accepted as an identifier, the first as the
    // identifier plus .plist and the second as a continuation of it.
    user("Library/Preferences/com.vendor.plist");
    user("Library/Preferences/com.vendor.other.plist");
    system("LaunchDaemons/com.vendor.plist");
    system("Caches/com.vendor");
    const auto by_name = system("Caches/Tool App");
    const auto user_by_name = user("Library/Application Support/Tool App");
    EXPECT_EQ(found("com.vendor", "Tool App"), texts({by_name, user_by_name}));
}

// A bundle that calls itself "com" and "Google" must not be offered the Finder's preferences,
// another app's data, or the maker's folder that Google Chrome keeps its profile in.
TEST_F(FindLeftovers, AHostileIdentityFindsNoOtherProgramsData)
{
    installed("Google Chrome.app", "com.google.Chrome", "Google Chrome");
    installed("Other.app", "com.vendor.other", "Other");
    // Tries both ways of matching at once: com is a prefix of the dotted entries planted below,
    // and Google is the exact name of the folder that holds Chrome's profile.
    installed("Google.app", "com", "Google");
    user("Library/Preferences/com.apple.finder.plist");
    user("Library/Preferences/com.google.Chrome.plist");
    user("Library/Preferences/com.vendor.other.plist");
    user("Library/Caches/com.google.Chrome/x");
    user("Library/Application Support/Google/Chrome/Default/Bookmarks");
    user("Library/Containers/com.apple.Notes/x");

    EXPECT_EQ(paths_of(unprotected_app_leftovers("com", "Google", roots)), std::vector<std::string>{});
}

TEST_F(FindLeftovers, ApplesOwnEntriesAreNeverLeftovers)
{
    user("Library/Preferences/com.apple.finder.plist");
    user("Library/Containers/com.apple.finder");
    // The identifier is empty and the name reduces to comapplefinder, which both planted entries
    // would match by name if Apple's entries were not excluded first.
    EXPECT_EQ(found("", "com.apple.finder"), std::vector<std::string>{}) << "not even by a name that spells it";
}

// What another installed application matches as well is not this one's to offer: its own
// entries, one named as its maker, and one named like it.
TEST_F(FindLeftovers, EntriesAnotherInstalledAppMatchesStay)
{
    // The application being removed is installed as well, and its own bundle must not count as
    // another claimant, or prefs would be lost. The Tool App folder is left out because Other
    // Tool.app has the same display name, and the helper's property list because
    // com.vendor.tool.helper names it exactly.
    installed("Tool.app", "com.vendor.tool", "Tool App");
    installed("Tool Helper.app", "com.vendor.tool.helper", "Tool Helper");
    installed("Vendor Suite.app", "com.vendor.suite", "Vendor Suite");
    installed("Other Tool.app", "com.other.tool", "Tool App");
    const auto prefs = user("Library/Preferences/com.vendor.tool.plist");
    user("Library/Preferences/com.vendor.tool.helper.plist");
    user("Library/Application Support/Tool App");

    EXPECT_EQ(paths_of(unprotected_app_leftovers("com.vendor.tool", "Tool App", roots)), texts({prefs}));
}

// An identifier that continues another's is the more specific owner of what it names.
TEST_F(FindLeftovers, TheMoreSpecificIdentifierOwnsItsEntries)
{
    installed("Tool.app", "com.vendor.tool", "Tool");
    installed("Tool Pro.app", "com.vendor.tool.pro", "Tool Pro");
    const auto pro = user("Library/Preferences/com.vendor.tool.pro.plist");
    const auto plain = user("Library/Preferences/com.vendor.tool.plist");

    // The entry of the longer identifier continues both identifiers but goes only to Tool Pro.
    // Asking in both directions shows that it is neither lost nor offered twice.
    EXPECT_EQ(paths_of(unprotected_app_leftovers("com.vendor.tool.pro", "Tool Pro", roots)), texts({pro}));
    EXPECT_EQ(paths_of(unprotected_app_leftovers("com.vendor.tool", "Tool", roots)), texts({plain}));
}

// The review ticks what the identifier found and leaves what only the name found for the user.
TEST_F(FindLeftovers, OnlyIdentifierMatchesStartSelected)
{
    const auto prefs = user("Library/Preferences/com.vendor.tool.plist");
    const auto support = user("Library/Application Support/Tool App");
    // The rows are not sorted here, so the expected array also fixes their order: Application
    // Support comes before Preferences.
    const core::Json reply(unprotected_app_leftovers("com.vendor.tool", "Tool App", roots));
    EXPECT_EQ(reply.dump(), core::Json::array({
        {{"path", support.string()}, {"matched_by", "name"}, {"selected", false}},
        {{"path", prefs.string()}, {"matched_by", "identifier"}, {"selected", true}}}).dump());
}

TEST_F(FindLeftovers, ProtectedEntriesStayOutOfTheReview)
{
    const auto cache = user("Library/Caches/com.vendor.tool");
    const auto prefs = user("Library/Preferences/com.vendor.tool.plist");
    const auto helper = system("PrivilegedHelperTools/com.vendor.tool.helper");
    // One protected path lies in the home and one in the system tree, which tells the two stages
    // apart: the search already drops the helper, and the cache goes only in
    // unprotected_app_leftovers.
    ASSERT_TRUE(safety::add_protected_path(cache.string()));
    ASSERT_TRUE(safety::add_protected_path(helper.string()));
    EXPECT_EQ(found("com.vendor.tool", ""), texts({cache, prefs})) << "the search itself drops protected system entries only";
    EXPECT_EQ(paths_of(unprotected_app_leftovers("com.vendor.tool", "", roots)), texts({prefs}));
}

TEST_F(FindLeftovers, NothingWithoutHome)
{
    user("Library/Caches/com.vendor.tool");
    // The matching cache is on disk before HOME is unset, so the empty result is due to the
    // missing home.
    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_TRUE(found("com.vendor.tool", "Tool App").empty());
}

TEST(LeftoversTotalSize, SumsWhatRemovingFrees)
{
    testing_support::FakeHome home;
    const auto a = home.write_sized("a", 8192);
    const auto b = home.write_sized("b", 4096);
    EXPECT_EQ(leftovers_total_size({}), 0u);
    // The total is compared with the two single totals and not with 12288, so the test does not
    // depend on how a file's size is counted.
    EXPECT_EQ(leftovers_total_size({a.string(), b.string()}), leftovers_total_size({a.string()}) + leftovers_total_size({b.string()}));
}

TEST(MatchingPackageIds, TrimsSortsAndDropsRepeatsAppleAndOptionLines)
{
    // Three lines spell com.vendor.tool: one ends in a carriage return, one is indented and one
    // starts with a hyphen. The first two collapse into one result and the hyphen line is dropped,
    // as pkgutil would read it as an option. com.vendor.toolkit fails because a letter follows the
    // identifier. The last line has no newline, keeps its capitals and sorts first, since capitals
    // precede small letters in byte order.
    const std::string pkgs = "com.vendor.tool.pkg\ncom.vendor.tool\r\ncom.vendor.toolkit\n  com.vendor.tool\n"
                             "-com.vendor.tool\ncom.apple.pkg.vendor\n\nCOM.VENDOR.TOOL.extra";
    EXPECT_EQ(matching_package_ids(pkgs, "com.vendor.tool"),
        (std::vector<std::string>{"COM.VENDOR.TOOL.extra", "com.vendor.tool", "com.vendor.tool.pkg"}));
}

TEST(ReadPkgReceipts, ReadsEachReceiptsInfoAndKeepsThoseItCannotRead)
{
    FakeTools fakes;
    // The script answers the info query for com.vendor.tool only and exits with 1 for others. The
    // receipt com.vendor.tool.pkg must therefore stay in the list with null fields, while
    // com.other.app is filtered out by its identifier.
    fakes.install_script("pkgutil", R"(case "$1" in
--pkgs) printf 'com.vendor.tool\ncom.vendor.tool.pkg\ncom.other.app\n' ;;
--pkg-info-plist) [ "$2" = com.vendor.tool ] || exit 1
  printf '<?xml version="1.0"?><plist version="1.0"><dict><key>pkg-version</key><string>1.2</string><key>install-location</key><string>/</string></dict></plist>' ;;
esac
)");
    const auto receipts = read_pkg_receipts("com.vendor.tool");
    EXPECT_EQ(core::Json(receipts).dump(),
        R"([{"id":"com.vendor.tool","version":"1.2","install_location":"/","removable":false},)"
        R"({"id":"com.vendor.tool.pkg","version":null,"install_location":null,"removable":false}])");

    // The count is taken after the successful read, so the comparison below covers just the two
    // refused identifiers: one has only two parts, the other is Apple's.
    const std::size_t runs = fakes.calls("pkgutil").size();
    EXPECT_TRUE(read_pkg_receipts("com.vendor").empty());
    EXPECT_TRUE(read_pkg_receipts("com.apple.tool").empty());
    EXPECT_EQ(fakes.calls("pkgutil").size(), runs) << "an unusable identifier runs no tool";
}

}  // namespace
}  // namespace brisklane::apps
