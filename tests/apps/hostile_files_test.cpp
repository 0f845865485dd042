// Files of other programs that are not what they claim to be: a FIFO, a link to /dev/zero or a
// huge file where a bundle's Info.plist, a launch job or an extension manifest should be. Every
// listing that reads them must come back promptly with the item skipped or shown unread.
//
// A reader that fails here hangs or fills memory, so each case runs in a child process with a
// time limit and a memory cap: a fault fails the case instead of stopping the suite or the machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/app_updates.h"
#include "apps/extensions.h"
#include "apps/inventory.h"
#include "apps/orphans.h"
#include "apps/persistence.h"
#include "apps_fixture.h"
#include "support/app_bundles.h"
#include "support/outside_file_reader.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::HostileFile;
using testing_support::plant_hostile_file;
using testing_support::plist_xml;
using testing_support::write_bundle;

using Reader = testing_support::OutsideFileReader;

const Reader kAppList{"app_list", [](HostileFile kind) {
    AppsFixture fixture;
    write_bundle(fixture.roots.applications / "Good.app", plist_xml({{"CFBundleIdentifier", "com.vendor.good"}}));
    const fs::path hostile = write_bundle(fixture.roots.applications / "Hostile.app", std::nullopt);
    plant_hostile_file(hostile / "Contents/Info.plist", kind);

    const auto apps = installed_apps_with_icons(fixture.roots);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].bundle_id, "com.vendor.good");
    EXPECT_EQ(apps[1].name, "Hostile") << "listed under its file name, unread";
    EXPECT_EQ(apps[1].bundle_id, "");
    EXPECT_FALSE(apps[1].version);
}};

const Reader kOrphanScan{"orphan_scan", [](HostileFile kind) {
    AppsFixture fixture;
    const fs::path hostile = write_bundle(fixture.roots.applications / "Hostile.app", std::nullopt);
    plant_hostile_file(hostile / "Contents/Info.plist", kind);
    fixture.home.write_text("Library/Preferences/com.vendor.gone.plist", plist_xml({}));

    const auto orphans = find_orphaned_leftovers(fixture.roots);
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].bundle_id, "com.vendor.gone");
}};

const Reader kUpdateCheck{"update_check", [](HostileFile kind) {
    AppsFixture fixture;
    write_bundle(fixture.roots.applications / "Good.app",
        plist_xml({{"CFBundleIdentifier", "com.vendor.good"}, {"CFBundleShortVersionString", "1.0"}}));
    const fs::path hostile = write_bundle(fixture.roots.applications / "Hostile.app", std::nullopt);
    plant_hostile_file(hostile / "Contents/Info.plist", kind);

    const auto rows = collect_app_updates({}, fixture.roots, UpdateSettings{});
    ASSERT_EQ(rows.size(), 2u);
    for (const AppUpdate& row : rows)
        EXPECT_EQ(row.source, UpdateSource::Unknown) << row.name;
    EXPECT_TRUE(std::ranges::any_of(rows, [](const AppUpdate& row) { return row.name == "Hostile"; }));
}};

const Reader kPersistenceScan{"persistence_scan", [](HostileFile kind) {
    AppsFixture fixture;
    fixture.home.write_text("Library/LaunchAgents/com.apple.lookalike.plist",
        plist_xml({{"Label", "com.apple.lookalike"}}));
    plant_hostile_file(fixture.home.path() / "Library/LaunchAgents/com.vendor.hostile.plist", kind);
    plant_hostile_file(fixture.roots.library / "LaunchDaemons/com.apple.hostile.plist", kind);

    const auto findings = scan_persistence(fixture.roots);
    std::vector<std::string> labels;
    for (const PersistenceFinding& finding : findings) {
        labels.push_back(finding.label);
        if (finding.label == "com.apple.hostile") {
            EXPECT_FALSE(finding.program) << "the job was not read";
        }
    }
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (std::vector<std::string>{"com.apple.hostile", "com.apple.lookalike"}))
        << "the unread job is judged by its name alone";
}};

const Reader kExtensionList{"extension_list", [](HostileFile kind) {
    testing_support::FakeHome home;
    const fs::path extensions = home.path() / "Library/Application Support/Google/Chrome/Default/Extensions";
    home.write_text(extensions / "good/1.0_0/manifest.json", R"({"name": "Good"})");
    plant_hostile_file(extensions / "hostile/1.0_0/manifest.json", kind);

    std::vector<std::string> names;
    for (const BrowserExtension& item : enumerate_extensions(home.path(), privacy::BrowserLayout::MacOS))
        names.push_back(item.name);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Good", "hostile"})) << "listed under its folder's name, unread";
}};

class HostileOutsideFile : public testing::TestWithParam<testing_support::OutsideFileCase> {};

TEST_P(HostileOutsideFile, IsPassedOverPromptly)
{
    testing_support::expect_reader_copes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileOutsideFile,
    testing::Combine(testing::Values(kAppList, kOrphanScan, kUpdateCheck, kPersistenceScan, kExtensionList),
                     testing_support::every_hostile_file()),
    testing_support::outside_file_case_name);

}  // namespace
}  // namespace brisklane::apps
