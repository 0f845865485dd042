#include <gtest/gtest.h>

#include <string>

#include "platform/tool_table_testing.h"
#include "registered_commands.h"
#include "shell/fake_shell.h"
#include "support/fake_tools.h"
#include "support/junk_home.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedToolOverride;

// The maintenance bodies behind the real dispatcher, with a shell that records events, a junk
// fixture home, a system root without the helper, and stand-ins for the privileged tools.
class MaintenanceCommands : public testing::Test {
protected:
    MaintenanceCommands()
    {
        state_.system_root = root_.path();
        // The folder exists but is empty, which is the starting point without a helper.
        fs::create_directories(root_.path() / "usr/local/sbin");
        tools_.install("osascript", {});
        tools_.install("sudo", {});
        tools_.install("systemctl", {});
    }

    std::pair<bool, std::string> call(std::string command, std::string_view args = "{}")
    {
        return call_command(dispatcher_, std::move(command), args);
    }

    testing_support::JunkFixtureHome home_;
    testing_support::TempDir root_;
    testing_support::FakeTools tools_;
    ScopedToolOverride dscacheutil_{"dscacheutil", "/usr/bin/dscacheutil"};
    ScopedToolOverride killall_{"killall", "/usr/bin/killall"};
    ScopedToolOverride purge_{"purge", "/usr/sbin/purge"};
    // `dispatcher_` is built from the state, the shell and the pool, so they must stay declared
    // above it; it is then also destroyed before them.
    AppState state_;
    shell::FakeShell shell_;
    core::BlockingPool pool_;
    Dispatcher dispatcher_{state_, &shell_, pool_, make_command_registry()};
};

TEST_F(MaintenanceCommands, SmartCareRunsFourStepsThroughEventsAndAnswersSortedKeys)
{
    const auto cache = home_.home() / "Library/Caches/com.example.editor";
    ASSERT_TRUE(fs::exists(cache));
    // A null `dryRun` counts as not given and means a real run, as the missing cache below
    // confirms.
    const auto [ok, reply] = call("run_smart_care", R"({"dryRun":null})");
    ASSERT_TRUE(ok) << reply;
    EXPECT_TRUE(reply.starts_with(R"({"steps":[{"bytes_reclaimed":)")) << reply;
    EXPECT_NE(reply.find(R"("steps_done":4,"steps_failed":0,"steps_skipped":0,"total_reclaimed":)"), std::string::npos) << reply;

    const auto events = shell_.emitted();
    // Two events for each of the four steps, one at its start and one at its end: 4 x 2 = 8. The
    // first is step 1 running, the last step 4 done.
    ASSERT_EQ(events.size(), 8u);
    for (const auto& event : events)
        EXPECT_EQ(event.name, "smart-care://progress");
    EXPECT_EQ(events[0].payload_json, R"({"step":"clear-caches","label":"Clearing caches & logs","status":"running","index":1,"total":4,"bytes_reclaimed":0,"message":null})");
    // Only the start is compared, which leaves the rest of the payload open.
    EXPECT_TRUE(events[7].payload_json.starts_with(R"({"step":"purge-memory","label":"Purging inactive memory","status":"done","index":4)"));

    EXPECT_FALSE(fs::exists(cache)) << "the safe cache was not cleaned";
    EXPECT_TRUE(fs::is_empty(home_.fake_home().legacy_trash())) << "the Trash was not emptied";
    EXPECT_TRUE(fs::exists(home_.home() / "Library/Caches/Homebrew/downloads/bottle.tar.gz"))
        << "an item of a category that is off by default was cleaned";
    const auto prompts = tools_.calls("osascript");
    ASSERT_EQ(prompts.size(), 1u) << "one prompt serves the DNS and the memory step";
    // The script joins its commands with `;`, so a failing one does not stop those after it. The
    // first two serve the DNS step and the last the memory step.
    EXPECT_EQ(prompts[0].argv.at(1), "do shell script \"/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder; "
                                     "/usr/sbin/purge\" with administrator privileges");
}

// The reply must name what would go, both a cache and an item in the Trash, while no event is
// emitted, no prompt appears and the cache stays.
TEST_F(MaintenanceCommands, SmartCareDryRunMeasuresAndMovesNothing)
{
    const auto [ok, reply] = call("run_smart_care", R"({"dryRun":true})");
    ASSERT_TRUE(ok) << reply;
    EXPECT_NE(reply.find((home_.home() / "Library/Caches/com.example.editor").string()), std::string::npos) << reply;
    EXPECT_NE(reply.find((home_.fake_home().legacy_trash() / "old.txt").string()), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with(R"("warnings":["Smart Care will clear caches, empty trash, flush DNS, and purge memory"]})")) << reply;
    EXPECT_EQ(reply.find("500000000"), std::string::npos);
    EXPECT_TRUE(shell_.emitted().empty());
    EXPECT_TRUE(fs::exists(home_.home() / "Library/Caches/com.example.editor"));
    EXPECT_TRUE(tools_.calls("osascript").empty());
}

TEST_F(MaintenanceCommands, ASecondSmartCareWhileOneRunsIsRefused)
{
    // Takes the same guard that a running Smart Care holds. The result is kept in a named variable
    // so that it outlives the call below.
    auto running = state_.smart_care.try_enter();
    ASSERT_TRUE(running);
    EXPECT_EQ(call("run_smart_care"), std::make_pair(false, std::string(R"("Smart Care is already running.")")));
    EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(MaintenanceCommands, ScheduleIsReadAndSavedThroughTheCommands)
{
    // Before anything is saved the answer is JSON null, not an error.
    EXPECT_EQ(call("get_cleanup_schedule"), std::make_pair(true, std::string("null")));
    const std::string junk = R"({"schedule":{"enabled":true,"interval":"weekly","hour":3,"minute":30,"cleanup_type":"junk"}})";
    EXPECT_EQ(call("set_cleanup_schedule", junk),
        std::make_pair(true, std::string(R"({"helper_needed":false,"helper_authorized":false})")));
    // The saved schedule left out `steps` and `notify_on_completion`; reading it back shows their
    // defaults, null and true.
    EXPECT_EQ(call("get_cleanup_schedule"),
        std::make_pair(true, std::string(R"({"enabled":true,"interval":"weekly","hour":3,"minute":30,"cleanup_type":"junk","steps":null,"notify_on_completion":true})")));
    // 24 is the first hour past the range. The raw string needs the delimiter `x` because its text
    // contains `)"`, which would otherwise end it.
    EXPECT_EQ(call("set_cleanup_schedule", R"({"schedule":{"enabled":true,"interval":"daily","hour":24,"minute":0,"cleanup_type":"junk"}})"),
        std::make_pair(false, std::string(R"x("Hour out of range: 24 (use 0 to 23)")x")));
}

TEST_F(MaintenanceCommands, HelperCommandsAnswerTrueFalseOrTheError)
{
    tools_.install("id", {.stdout_text = "alice\n"});
    tools_.install("visudo", {});
    EXPECT_EQ(call("maintenance_helper_status"), std::make_pair(true, std::string("false")));
    EXPECT_EQ(call("install_maintenance_helper"), std::make_pair(true, std::string("true")));
    // Exit status 1 with -128 in the text is the user's cancel, which counts as an answer and not
    // as a failure.
    tools_.install("osascript", {.stderr_text = "User canceled. (-128)", .exit_code = 1});
    EXPECT_EQ(call("install_maintenance_helper"), std::make_pair(true, std::string("false")));
    // In a sudoers file `ALL` matches every user, so a rule written for an account of that name
    // would apply to everyone.
    tools_.install("id", {.stdout_text = "ALL\n"});
    const auto refused = call("install_maintenance_helper");
    EXPECT_FALSE(refused.first);
    EXPECT_NE(refused.second.find("Refusing to write a sudoers rule"), std::string::npos);
    // osascript still fails at this point, so this true does not come from an accepted prompt.
    EXPECT_EQ(call("uninstall_maintenance_helper"), std::make_pair(true, std::string("true")));
}

}  // namespace
}  // namespace brisklane::app
