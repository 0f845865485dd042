/*
 * Runs the applications commands by name against a temporary home and a temporary system tree. The
 * fixture sets the application roots before the first call, so the bundles and the brew script
 * that tests write there are what the commands find. result serves calls that must succeed and
 * returns parsed JSON, while call serves those whose refusal matters. The order of steps counts,
 * since later ones rely on files that earlier ones created, renamed or removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/file_read.h"
#include "registered_commands.h"
#include "support/app_bundles.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::FakeTools;

// The applications bodies through the real registry and dispatcher, the system roots pointing
// into a temporary tree as the desktop application's test start does.
class AppsCommands : public RegisteredCommandsTest {
protected:
    AppsCommands()
    {
        // system_ is a member and so already exists when this body runs; the paths are fixed here,
        // ahead of the calls a test makes.
        state_.apps_roots = {system_.path() / "Applications", system_.path() / "System/Applications", system_.path() / "Library",
                             {system_.path() / "opt/homebrew"}};
    }

    Json result(std::string command, std::string_view args = "{}")
    {
        // A refusal is recorded with its text but doesn't stop the test: the text is still parsed
        // and handed to the caller's own check.
        const auto [ok, text] = call(std::move(command), args);
        EXPECT_TRUE(ok) << text;
        return Json::parse(text);
    }

    testing_support::TempDir system_;
};

TEST_F(AppsCommands, InventoryReviewAndUninstallReadTheirArguments)
{
    const fs::path app = testing_support::write_bundle(state_.apps_roots.applications / "Tool.app",
        testing_support::plist_xml({{"CFBundleIdentifier", "com.vendor.tool"}, {"CFBundleName", "Tool"}}));
    testing_support::write_text_file(app / "Contents/Resources/AppIcon.icns", testing_support::solid_icns(5, 5, 5, 255));
    // The file x is there only to create its folder; cache is the folder, which is the path the
    // leftovers search reports.
    const fs::path cache = home_.write_text("Library/Caches/com.vendor.tool/x", "x").parent_path();

    const Json apps = result("get_installed_apps");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].at("path"), app.string());
    EXPECT_TRUE(apps[0].contains("icon_png"));
    EXPECT_EQ(result("get_app_leftovers", R"({"bundleId":"com.vendor.tool","appName":"Tool"})"),
              Json::array({{{"path", cache.string()}, {"matched_by", "identifier"}, {"selected", true}}}));
    EXPECT_EQ(result("get_leftovers_total_size", R"({"paths":[]})"), 0);

    // Sends trashApp as null to stand for an argument not given. The dry run lists what would go,
    // leftovers before the app, and the check after it shows the bundle still in place.
    const Json request{{"appPath", app.string()}, {"leftoverPaths", {cache.string()}}, {"trashApp", nullptr}, {"dryRun", true}};
    EXPECT_EQ(result("uninstall_app_completely", request.dump()).at("paths"), (Json{cache.string(), app.string()}));
    EXPECT_TRUE(fs::exists(app));
    // Refusals come back as JSON strings, so the expected text includes the quotes.
    EXPECT_EQ(call("uninstall_app_completely", R"({"appPath":"Tool.app","leftoverPaths":[]})"),
        std::make_pair(false, std::string(R"("App path must be absolute: Tool.app")")));
    // The same request without dryRun really removes the app, so it has to follow the dry run. Its
    // reply is an empty object with no paths member.
    EXPECT_EQ(result("uninstall_app_completely", Json{{"appPath", app.string()}, {"leftoverPaths", {cache.string()}}}.dump()),
        Json::object());
    EXPECT_FALSE(fs::exists(app));
    EXPECT_EQ(call("inspect_app_bundle", Json{{"path", app.string()}}.dump()),
        std::make_pair(false, std::string(R"("That item no longer exists.")")));
}

TEST_F(AppsCommands, BackgroundItemsLoginItemsAndExtensions)
{
    // The plist holds no label, so the com.vendor.agent expected below can only come from the file
    // name without its extension.
    const fs::path agent = home_.write_text("Library/LaunchAgents/com.vendor.agent.plist", "<plist/>");
    FakeTools fakes;
    fakes.install("launchctl", FakeToolSpec{});
    // A failing sfltool is what list_login_items must turn into LOGIN_ITEMS_DECLINED.
    fakes.install("sfltool", FakeToolSpec{.exit_code = 1});

    EXPECT_EQ(result("list_startup_items").at(0).at("label"), "com.vendor.agent");
    EXPECT_EQ(call("set_startup_enabled", Json{{"path", agent.string()}, {"enabled", false}}.dump()),
        std::make_pair(true, std::string("null")));
    // Disabling keeps the file and appends .disabled to its name, besides calling launchctl with
    // bootout.
    EXPECT_TRUE(fs::exists(agent.string() + ".disabled"));
    EXPECT_EQ(fakes.calls("launchctl").at(0).argv.at(0), "bootout");
    EXPECT_EQ(result("scan_persistence"), Json::array());
    EXPECT_EQ(call("list_login_items"), std::make_pair(false, std::string(R"("LOGIN_ITEMS_DECLINED")")));
    EXPECT_EQ(result("list_extensions"), Json::array());
    EXPECT_EQ(result("scan_extension_flags"), Json::array());
    EXPECT_EQ(call("remove_extensions", R"({"paths":["/nowhere"]})"),
        std::make_pair(false, std::string(R"("Not a recognised extension folder: /nowhere")")));
    EXPECT_EQ(result("get_orphaned_leftovers"), Json::array());
}

TEST_F(AppsCommands, UpdateCommandsReadTheirArgumentsAndLogOnlySuccess)
{
    // An array fills the fields of sources in their declared order, so a short one is accepted;
    // the five entries further down are more than there are fields.
    EXPECT_EQ(result("check_app_updates", R"({"sources":[false,false]})"), Json::array());
    EXPECT_EQ(result("check_app_updates", R"({"sources":null})"), Json::array());
    EXPECT_FALSE(call("check_app_updates", R"({"sources":{"github":"yes"}})").first);
    EXPECT_FALSE(call("check_app_updates", R"({"sources":[true,true,true,true,true]})").first);

    const fs::path brew = system_.path() / "opt/homebrew/bin/brew";
    testing_support::write_text_file(brew, "#!/bin/sh\nexit 0\n");
    // The script needs its execute permission, or the update couldn't run it as brew.
    fs::permissions(brew, fs::perms::owner_all);
    // The fixed name "Tool" reappears as the prefix of the logged detail; path is optional and
    // goes in as null.
    const auto update = [this](std::string_view source, std::string_view target) {
        return call("update_app", Json{{"source", source}, {"target", target}, {"name", "Tool"}, {"path", nullptr}}.dump());
    };
    EXPECT_EQ(update("homebrew", "tool"), std::make_pair(true, std::string(R"("Updated tool with Homebrew.")")));
    // Differs from the accepted target by its capital T alone.
    EXPECT_EQ(update("homebrew", "Tool"), std::make_pair(false, std::string(R"("Invalid Homebrew package name.")")));
    // A choice may also arrive as a map with one key and a null value. This one gets through
    // argument reading and is refused by the command itself.
    EXPECT_EQ(call("update_app", R"({"source":{"unknown":null},"target":"","name":"Tool"})"),
        std::make_pair(false, std::string(R"("No update source is known for this app.")")));
    EXPECT_FALSE(call("update_app", R"({"source":"pkg","target":"","name":"Tool"})").first);
    const auto log = core::read_file(home_.app_data() / "actions.jsonl").value();
    // Four update calls were made and one succeeded, so the log must hold a single line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(Json::parse(log.substr(0, log.find('\n'))).at("detail"), "Tool: Updated tool with Homebrew.");
}

TEST_F(AppsCommands, HomebrewCommandsAnswerNullWhereHomebrewCannotTell)
{
    EXPECT_EQ(result("list_homebrew_packages"), Json::array());
    EXPECT_EQ(result("get_homebrew_details"), Json::array());
    // Null says the answer isn't known, which the page can tell from the empty array that the two
    // package commands give.
    EXPECT_EQ(result("list_homebrew_services"), Json(nullptr));
    EXPECT_EQ(result("get_homebrew_cleanup_estimate"), Json(nullptr));
    EXPECT_EQ(call("control_homebrew_service", R"({"name":"redis","start":true})"),
        std::make_pair(false, std::string(R"("Homebrew services are unavailable.")")));
}

}  // namespace
}  // namespace brisklane::app
