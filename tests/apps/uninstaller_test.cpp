/*
 * Exercises the complete removal of an app with its chosen leftovers, and the read-only inspection
 * that finds those leftovers. The shared fixture plants one app, three leftovers and their paths;
 * a test sends a request through run and then looks at the disk, the cleanup history and sometimes
 * a restore from that history. A table of refusals checks the fence around what may be deleted,
 * including that one bad path stops the request before anything has moved. Further tests follow
 * names that are not UTF-8 through listing, removal and restore.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/uninstaller.h"
#include "apps_fixture.h"
#include "core/wire_path.h"
#include "safety/cleanup_session.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "safety/restore.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::plist_xml;
using testing_support::write_bundle;

// A vendor app in the fixture's /Applications with a cache and a launch daemon left behind.
class Uninstall : public testing::Test, protected AppsFixture {
protected:
    // Plants files in both trees under the identifier com.vendor.tool, which is what ties the
    // leftovers to the app. A file added here also changes the leftover lists and counts expected
    // further down.
    Uninstall()
    {
        app = write_bundle(roots.applications / "Tool.app",
            plist_xml({{"CFBundleIdentifier", "com.vendor.tool"}, {"CFBundleName", "Tool App"}}));
        testing_support::write_file_of_size(app / "Contents/MacOS/tool", 8192);
        // The helper returns the blob's path, and its parent makes cache the whole com.vendor.tool
        // folder, which is removed and restored as one item.
        cache = home.write_sized("Library/Caches/com.vendor.tool/blob", 4096).parent_path();
        daemon = roots.library / "LaunchDaemons/com.vendor.tool.plist";
        testing_support::write_text_file(daemon, "<plist/>");
        // A true leftover of the app that the removal tests do not select, so it shows whether
        // unselected files survive.
        kept = home.write_text("Library/Preferences/com.vendor.tool.plist", "prefs");
    }

    // The request's fields are, in order, the app path, the leftover paths, whether the app itself
    // goes, and whether this is a dry run.
    std::expected<core::Json, std::string> run(UninstallRequest request) const
    {
        return uninstall_app_completely(request, roots);
    }

    fs::path app, cache, daemon, kept;
};

TEST_F(Uninstall, MovesTheBundleAndTheChosenLeftoversUnderOneSessionThatRestores)
{
    const auto done = run({app.string(), {cache.string(), daemon.string()}, true, false});
    ASSERT_TRUE(done) << done.error();
    // A real removal answers with an empty object; the paths and total size come back from a dry
    // run.
    EXPECT_EQ(done->dump(), "{}");
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(daemon));
    EXPECT_TRUE(fs::exists(kept)) << "only the ticked leftovers go";

    const auto history = safety::list_cleanup_history();
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->at(0).cleanup_type, "uninstaller");
    // Bundle, cache folder and daemon plist make three entries. Folders count once, whatever they
    // contain, and the restore below reports the same number.
    EXPECT_EQ(history->at(0).deleted_files.size(), 3u);

    const auto restored = safety::restore_session(history->at(0).session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 3u);
    // Looks at files inside the bundle and the cache, so a restore that brought back empty folders
    // would fail.
    EXPECT_TRUE(fs::exists(app / "Contents/MacOS/tool"));
    EXPECT_TRUE(fs::exists(cache / "blob"));
    EXPECT_TRUE(fs::exists(daemon));
}

TEST_F(Uninstall, DryRunPreviewsEverythingAndChangesNothing)
{
    const auto preview = run({app.string(), {cache.string()}, true, true});
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->at("paths"), (core::Json{cache.string(), app.string()})) << "leftovers first, then the app";
    // A lower bound of 12288 bytes, because the bundle also holds its property list on top of the
    // 8192-byte executable.
    EXPECT_GE(preview->at("total_bytes").get<std::uint64_t>(), 8192u + 4096u);
    EXPECT_TRUE(fs::exists(app));
    const auto history = safety::list_cleanup_history();
    ASSERT_TRUE(history);
    // A preview must not open a cleanup session, or the history would offer something to restore
    // that never moved.
    EXPECT_TRUE(history->empty());
}

TEST_F(Uninstall, KeepingTheAppChecksAndRemovesOnlyLeftoversAndSkipsVanishedOnes)
{
    // The empty app path is accepted because the app is to be kept, so it is not checked. The
    // second leftover was never created; it is skipped without failing the request.
    const auto done = run({"", {cache.string(), (home.path() / "Library/Caches/com.vendor.gone").string()}, false, false});
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(fs::exists(app));
    EXPECT_FALSE(fs::exists(cache));
}

// One request that must be refused, with the exact message it must give.
struct RefusalCase {
    const char* name;
    // Placeholders: {apps} the fixture's Applications folder, {home} HOME, {lib} the system Library.
    const char* app;
    // Checked in this order, so the first bad one decides the message.
    std::vector<const char*> leftovers;
    const char* message;  // the refusal, "{}" standing for the offending path as passed
    // Takes the same placeholders as the paths, and is filled in before the comparison.
    const char* offending;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class UninstallRefusal : public testing::TestWithParam<RefusalCase>, protected AppsFixture {
protected:
    // Replaces each placeholder with the fixture's real folder, so the table can be written before
    // those folders exist.
    std::string fill(std::string text) const
    {
        // std::pair turns the literals into const char*, which gives the three pairs one type
        // although their keys differ in length. The inner search restarts from the beginning after
        // each replacement, so a folder path must never contain its own placeholder or the loop
        // would not end.
        for (const auto& [key, value] : {std::pair{"{apps}", roots.applications.string()},
                 std::pair{"{home}", home.path().string()}, std::pair{"{lib}", roots.library.string()}})
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                text.replace(at, std::string_view(key).size(), value);
        return text;
    }
};

TEST_P(UninstallRefusal, RefusesBeforeTouchingAnything)
{
    const RefusalCase& c = GetParam();
    write_bundle(roots.applications / "Tool.app", plist_xml({{"CFBundleIdentifier", "com.vendor.tool"}}));
    // An Apple identifier inside the allowed Applications folder, so the refusal can rest only on
    // the identifier.
    write_bundle(roots.applications / "Finder.app", plist_xml({{"CFBundleIdentifier", "com.apple.finder"}}));
    write_bundle(home.path() / "Desktop/Loose.app", plist_xml({{"CFBundleIdentifier", "com.vendor.loose"}}));
    const fs::path victim = home.write_text("Documents/precious.txt", "keep me");
    // By its text docs-link/precious.txt lies under Library/Caches, but it resolves into
    // Documents. The row using it passes only if links are followed before the location is judged.
    fs::create_directory_symlink(home.path() / "Documents", home.path() / "Library/Caches/docs-link");
    home.write_text("Library/Caches/com.vendor.tool/x", "x");
    testing_support::write_text_file(roots.library / "LaunchDaemons/com.apple.updated.plist", "x");
    // Neither Guarded nor the x below it is created; the refusal comes from the path alone and
    // covers what lies beneath a protected folder.
    ASSERT_TRUE(safety::add_protected_path((home.path() / "Library/Caches/Guarded").string()));

    // The app path is filled in even when it is "-", but the false flag that goes with it keeps it
    // from being used.
    UninstallRequest request{fill(c.app), {}, std::string_view(c.app) != "-", false};
    for (const char* leftover : c.leftovers)
        request.leftover_paths.push_back(fill(leftover));
    const auto refused = uninstall_app_completely(request, roots);
    ASSERT_FALSE(refused) << "accepted " << c.name;
    std::string expected = c.message;
    // Each message in the table must contain {}, since replace throws when find returns npos.
    expected.replace(expected.find("{}"), 2, fill(c.offending));
    EXPECT_EQ(refused.error(), expected);
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(roots.applications / "Tool.app"));
    // In first_bad_leftover_wins this cache is a valid leftover listed ahead of the bad one. That
    // it survives shows that the whole list is checked before the first move.
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches/com.vendor.tool"));
}

// Rows with "-" test the leftover rules and the others the app rules. Paths are refused for
// containing '..' before their location is considered, and an allowed root such as Library/Caches
// may not itself be deleted, only things below it. The Apple rule also looks at parent folders:
// Containers/com.apple.Notes/Data/x is refused for its third-last component. In
// first_bad_leftover_wins the relative "x" would fail too, but Documents/precious.txt comes
// earlier and is the one reported.
INSTANTIATE_TEST_SUITE_P(Fence, UninstallRefusal, testing::Values(
    RefusalCase{"relative_app", "Applications/Tool.app", {}, "App path must be absolute: {}", "Applications/Tool.app"},
    RefusalCase{"dotdot_app", "{apps}/../Applications/Tool.app", {}, "App path must not contain '..': {}", "{apps}/../Applications/Tool.app"},
    RefusalCase{"not_an_app", "{apps}/Tool.app/Contents", {}, "App path must end in .app: {}", "{apps}/Tool.app/Contents"},
    RefusalCase{"system_applications", "/System/Applications/Maps.app", {}, "Refusing to uninstall protected app: {}", "/System/Applications/Maps.app"},
    RefusalCase{"outside_applications", "{home}/Desktop/Loose.app", {}, "App path must reside in an Applications folder: {}", "{home}/Desktop/Loose.app"},
    RefusalCase{"apple_identifier", "{apps}/Finder.app", {}, "Refusing to uninstall system app: {}", "{apps}/Finder.app"},
    RefusalCase{"relative_leftover", "-", {"Library/Caches/x"}, "Leftover path must be absolute: {}", "Library/Caches/x"},
    RefusalCase{"dotdot_leftover", "-", {"{home}/Library/Caches/../../Documents"}, "Leftover path must not contain '..': {}", "{home}/Library/Caches/../../Documents"},
    RefusalCase{"allowed_root_itself", "-", {"{home}/Library/Caches"}, "Refusing to delete leftover outside known Library subdirectories: {}", "{home}/Library/Caches"},
    RefusalCase{"system_logs", "-", {"{lib}/Logs/tool.log"}, "Refusing to delete leftover outside known Library subdirectories: {}", "{lib}/Logs/tool.log"},
    RefusalCase{"first_bad_leftover_wins", "{apps}/Tool.app", {"{home}/Library/Caches/com.vendor.tool", "{home}/Documents/precious.txt", "x"},
        "Refusing to delete leftover outside known Library subdirectories: {}", "{home}/Documents/precious.txt"},
    RefusalCase{"link_out_of_the_library", "-", {"{home}/Library/Caches/docs-link/precious.txt"},
        "Refusing to delete leftover outside known Library subdirectories: {}", "{home}/Library/Caches/docs-link/precious.txt"},
    RefusalCase{"apple_launch_item", "-", {"{lib}/LaunchDaemons/com.apple.updated.plist"}, "Refusing to delete Apple system item: {}", "{lib}/LaunchDaemons/com.apple.updated.plist"},
    RefusalCase{"apple_user_preferences", "-", {"{home}/Library/Preferences/com.apple.finder.plist"}, "Refusing to delete Apple system item: {}", "{home}/Library/Preferences/com.apple.finder.plist"},
    RefusalCase{"inside_an_apple_folder", "-", {"{home}/Library/Containers/com.apple.Notes/Data/x"}, "Refusing to delete Apple system item: {}", "{home}/Library/Containers/com.apple.Notes/Data/x"},
    RefusalCase{"protected_leftover", "-", {"{home}/Library/Caches/Guarded/x"}, "Refusing to delete protected leftover: {}", "{home}/Library/Caches/Guarded/x"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(Uninstall, WithoutHomeEveryCallIsRefusedUnlessTheAppFailedFirst)
{
    // The second call shows the order of the checks: a relative app path is reported even without
    // HOME, so the app is judged first. The first call has nothing to delete and is still refused.
    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_EQ(run({"", {}, false, false}).error(), "HOME environment variable is not set");
    EXPECT_EQ(run({"relative.app", {}, true, false}).error(), "App path must be absolute: relative.app");
}

TEST_F(Uninstall, InspectionReportsTheBundleItsLeftoversAndWhetherItIsApples)
{
    // The link's own name ends in .app too, so it passes the suffix check and the report then has
    // to follow it.
    fs::create_directory_symlink(app, home.path() / "Desktop/Tool link.app");
    const auto report = inspect_app_bundle(home.path() / "Desktop/Tool link.app", roots);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->app.path, app.string()) << "read from the real path";
    std::vector<std::string> leftovers = report->leftovers;
    std::vector<std::string> expected{cache.string(), kept.string(), daemon.string()};
    std::ranges::sort(leftovers);  // the home and the system tree are two temporary folders in either order
    std::ranges::sort(expected);
    EXPECT_EQ(leftovers, expected);
    EXPECT_GE(report->leftovers_bytes, 4096u);
    EXPECT_FALSE(report->is_protected);
    const auto keys = core::Json(*report);
    // The JSON key is "protected" while the field is is_protected. An app without receipts gives
    // an empty array and not null, so a reader can loop over it without a check.
    EXPECT_EQ(keys.at("protected"), false);
    EXPECT_EQ(keys.at("receipts"), core::Json::array());

    const fs::path apple = write_bundle(roots.applications / "Notes.app", plist_xml({{"CFBundleIdentifier", "com.apple.Notes"}}));
    EXPECT_TRUE(inspect_app_bundle(apple, roots)->is_protected) << "Apple's apps are inspected, only marked";
}

// A leftover whose name is not UTF-8 (a Latin-1 folder) is listed with the rest in the wire form,
// by the review and by the inspection, and the uninstall sent that form back finds those bytes.
TEST_F(Uninstall, ALeftoverWhoseNameIsNotUtf8IsListedInTheWireForm)
{
    // The escape ends at the slash, so the folder's name finishes with the lone byte E9. The
    // folder begins with the app's identifier, which makes it a leftover of the app.
    const fs::path odd = home.write_sized("Library/Application Support/com.vendor.tool-caf\xE9/data", 4096).parent_path();
    const core::Json listed = unprotected_app_leftovers("com.vendor.tool", "Tool App", roots);
    const std::string escaped = std::string("\0E9", 3);
    // Only the stray byte is escaped; the rest of the path stays as it is.
    const std::string wire = (home.path() / "Library/Application Support/com.vendor.tool-caf").string() + escaped;
    std::vector<std::string> paths;
    for (const core::Json& leftover : listed)
        paths.push_back(leftover.at("path").get<std::string>());
    EXPECT_NE(std::ranges::find(paths, wire), paths.end()) << "the leftover is not listed in the wire form";
    // The fixture's cache, daemon and preferences, plus the odd folder.
    EXPECT_EQ(paths.size(), 4u) << "one name that is not UTF-8 hid the others";
    const auto inspected = inspect_app_bundle(app, roots);
    ASSERT_TRUE(inspected) << inspected.error();
    const core::Json inspection = *inspected;
    EXPECT_NE(std::ranges::find(inspection.at("leftovers"), core::Json(wire)), inspection.at("leftovers").end());
    EXPECT_NO_THROW((void)inspection.dump());

    const auto bytes = core::path_from_wire(wire);
    ASSERT_TRUE(bytes) << bytes.error();
    // Going through the wire form and back must give the very same bytes, or the uninstall would
    // look for a different folder.
    EXPECT_EQ(*bytes, odd.native());
    // The app is kept in this preview, so its 8192 bytes cannot help to reach the bound. A total
    // of 4096 can come only from the odd folder.
    const auto preview = run({app.string(), {*bytes}, false, true});
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_GE(preview->at("total_bytes").get<std::uint64_t>(), 4096u) << "the preview did not find the exact bytes";
}

TEST_F(Uninstall, ALeftoverWhoseNameIsNotUtf8IsTakenAndRestoredByItsBytes)
{
    const fs::path odd = home.write_sized("Library/Application Support/com.vendor.tool-caf\xE9/data", 4096).parent_path();
    const auto done = run({app.string(), {odd.native()}, false, false});
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(fs::exists(odd));
    EXPECT_TRUE(fs::exists(app)) << "the app stays when only leftovers are asked for";
    const auto history = safety::list_cleanup_history();
    // Testing both in one condition keeps the size from being read when the history itself failed
    // to load.
    ASSERT_TRUE(history && history->size() == 1u);
    const auto restored = safety::restore_session(history->at(0).session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 1u);
    EXPECT_TRUE(fs::exists(odd / "data")) << "the exact name did not come back";
}

TEST_F(Uninstall, InspectionRefusals)
{
    const fs::path document = home.write_text("Desktop/notes.txt", "x");
    EXPECT_EQ(inspect_app_bundle(document, roots).error(), "Drop an application (.app) to inspect it.");
    // The folder exists, so it is the suffix that fails: .APP does not count as .app. Gone.app
    // below has the right suffix and fails on existence instead.
    EXPECT_EQ(inspect_app_bundle(home.make_dir("Desktop/Folder.APP"), roots).error(), "Drop an application (.app) to inspect it.");
    EXPECT_EQ(inspect_app_bundle(home.path() / "Desktop/Gone.app", roots).error(), "That item no longer exists.");
}

}  // namespace
}  // namespace brisklane::apps
