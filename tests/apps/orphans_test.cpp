/*
 * Checks how data left behind by applications that are gone is found without being told which
 * application to look for. An entry's name is first reduced to an identifier, that identifier is
 * compared with the installed ones, and what nobody claims is listed with its size and folder. The
 * first two tests take these steps singly, and the fixture tests run them together over a fake
 * home and fake installed bundles.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/orphans.h"
#include "apps_fixture.h"
#include "safety/protected_paths.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"

namespace brisklane::apps {
namespace {

struct CandidateCase {
    const char* entry;
    const char* id;  // nullptr: never an orphan candidate
};
// Prints the entry name of a failing case.
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.entry; }
class OrphanCandidate : public testing::TestWithParam<CandidateCase> {};

TEST_P(OrphanCandidate, ReadsTheIdentifierFromTheName)
{
    const auto id = orphan_candidate_id(GetParam().entry);
    if (GetParam().id == nullptr)
        EXPECT_EQ(id, std::nullopt);
    else
        EXPECT_EQ(id, GetParam().id);
}

// The identifier is the first three parts in small letters, so io.my-app_2.core.helper is cut
// after core and a trailing .plist falls away. Two parts, a space, an empty part or a leading dot
// give no candidate, and uk.co.vendor is refused although it has three parts.
INSTANTIATE_TEST_SUITE_P(Names, OrphanCandidate, testing::Values(
    CandidateCase{"com.vendor.tool.plist", "com.vendor.tool"},
    CandidateCase{"Com.Vendor.Tool", "com.vendor.tool"},
    CandidateCase{"io.my-app_2.core.helper", "io.my-app_2.core"},
    CandidateCase{"uk.co.vendor", nullptr},
    CandidateCase{"com.vendor", nullptr},
    CandidateCase{"com.vendor.my tool", nullptr},
    CandidateCase{"com..tool", nullptr},
    CandidateCase{".com.vendor.tool", nullptr}));

TEST(IsInstalledId, EqualOrOneContinuesTheOther)
{
    // The relation works both ways: the installed helper protects the shorter com.vendor.tool, and
    // the installed org.maker protects the longer org.maker.app. A continuation has to begin at a
    // dot, which is why toolbox is not covered.
    const std::vector<std::string> installed{"com.vendor.tool.helper", "org.maker"};
    EXPECT_TRUE(is_installed_id("com.vendor.tool", installed));
    EXPECT_TRUE(is_installed_id("org.maker.app", installed));
    EXPECT_FALSE(is_installed_id("com.vendor.toolbox", installed));
}

class OrphanedLeftovers : public testing::Test, protected AppsFixture {};

TEST_F(OrphanedLeftovers, ListsWhatNoInstalledAppClaimsLargestFirst)
{
    // Only the helper is installed, yet its identifier com.kept.app.helper is enough to keep the
    // com.kept.app cache off the list.
    testing_support::write_bundle(roots.applications / "Helper.app",
        testing_support::plist_xml({{"CFBundleIdentifier", "com.kept.app.helper"}}));
    home.write_sized("Library/Caches/com.gone.big/blob", 16384);
    home.write_sized("Library/Application Support/com.gone.tie/a", 4096);
    home.write_sized("Library/Preferences/com.gone.tie2.plist", 4096);
    home.write_sized("Library/Caches/com.kept.app", 4096);
    home.write_sized("Library/Caches/com.apple.Safari", 4096);
    home.write_sized("Library/Caches/com.applesoft.tool", 4096);
    home.write_sized("Library/Caches/com.brisklane.app", 4096);
    // The name would qualify as an orphan, but the entry is not expected below, so a result from
    // Logs would fail the test.
    home.write_sized("Library/Logs/com.gone.logs", 4096);
    home.write_sized("Library/Caches/com.guarded.tool/x", 4096);
    ASSERT_TRUE(safety::add_protected_path((home.path() / "Library/Caches/com.guarded.tool").string()));

    const auto orphans = find_orphaned_leftovers(roots);
    std::vector<std::string> rows;
    for (const OrphanedLeftover& o : orphans)
        rows.push_back(o.bundle_id + " " + o.location);
    // The 16384 byte cache comes first. The other two hold 4096 bytes each, so their order covers
    // a tie.
    EXPECT_EQ(rows, (std::vector<std::string>{"com.gone.big Caches", "com.gone.tie Application Support",
                        "com.gone.tie2 Preferences"}));
    // The size is copied from the result, so this comparison checks the field names and the other
    // values but not how sizes are counted.
    const core::Json expected{{"path", (home.path() / "Library/Preferences/com.gone.tie2.plist").string()},
        {"name", "com.gone.tie2.plist"}, {"bundle_id", "com.gone.tie2"}, {"size", orphans.at(2).size},
        {"location", "Preferences"}};
    EXPECT_EQ(core::Json(orphans.at(2)).dump(), expected.dump());
}

TEST_F(OrphanedLeftovers, NothingWithoutHome)
{
    home.write_sized("Library/Caches/com.gone.big/blob", 4096);
    // The orphan is already on disk, so only the unset HOME can empty the list.
    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_TRUE(find_orphaned_leftovers(roots).empty());
}

}  // namespace
}  // namespace brisklane::apps
