#include <gtest/gtest.h>

#include <string>

#include "registered_commands.h"
#include "shell/fake_shell.h"
#include "support/fake_tools.h"

namespace brisklane::app {
namespace {

// The privacy bodies reached through the real registry and dispatcher.
using PrivacyCommands = RegisteredCommandsTest;

// The second call, after the folder is gone, must give a different answer, so access is looked up
// on each call and not remembered.
TEST_F(PrivacyCommands, CheckFullDiskAccessLooksInTheHomeFolder)
{
    EXPECT_EQ(call("check_full_disk_access"), std::make_pair(true, std::string("true")))
        << "the home folder has a Mail folder that can be listed";
    std::filesystem::remove_all(home_.path() / "Library/Mail");
    EXPECT_EQ(call("check_full_disk_access"), std::make_pair(true, std::string("false")));
}

TEST_F(PrivacyCommands, OpeningTheSettingsSaysALinuxDesktopHasNoSuchSetting)
{
    testing_support::FakeTools fakes;
    fakes.install("gnome-control-center", {});
    EXPECT_EQ(call("open_full_disk_access_settings"),
        std::make_pair(false, std::string(R"x("This desktop has no setting for access to all files: programs can read whatever your user account can.")x")));
    EXPECT_TRUE(fakes.calls("gnome-control-center").empty());
}

// What each system source answers on a machine that has none of the macOS tools and files.
TEST_F(PrivacyCommands, MacosOnlySourcesAnswerAsForAnAbsentTool)
{
    testing_support::FakeTools fakes;
    // Removing the tools makes the result independent of what the test machine has installed.
    for (const char* tool : {"csrutil", "spctl", "fdesetup", "socketfilterfw", "defaults", "networksetup", "system_profiler",
                             "softwareupdate", "qlmanage"})
        fakes.remove(tool);
    // Replies are compared as whole strings, so field order and null fields count too. Missing
    // sources mostly give a successful reply with empty or unknown values; only the Quick Look
    // reset fails, because it has to run its tool. Its text contains a bracket followed by a
    // quote, which would end a plain raw string, hence the x delimiter.
    const std::pair<const char*, std::pair<bool, std::string>> rows[] = {
        {"get_security_status",
         {true, R"([{"id":"sip","state":"unknown","version":null,"updated_secs":null},{"id":"gatekeeper","state":"unknown","version":null,"updated_secs":null},{"id":"filevault","state":"unknown","version":null,"updated_secs":null},{"id":"firewall","state":"unknown","version":null,"updated_secs":null},{"id":"xprotect","state":"unknown","version":null,"updated_secs":null},{"id":"xprotect_remediator","state":"unknown","version":null,"updated_secs":null},{"id":"security_updates","state":"on","version":null,"updated_secs":null}])"}},
        {"list_wifi_history",
         {true, R"({"networks":[],"names_only":false,"message":"Brisklane can't read the saved Wi-Fi networks on this system."})"}},
        {"get_connectivity", {true, R"({"bluetooth":null,"wifi":null})"}},
        {"check_macos_updates", {true, R"({"updates":[],"checked":false})"}},
        {"list_tcc_permissions",
         {true, R"({"entries":[],"needs_full_disk_access":false,"message":"The permissions database could not be read."})"}},
        {"list_recent_items", {true, R"({"lists":[],"message":null})"}},
        {"list_site_data", {true, "[]"}},
        {"scan_browser_privacy", {true, "[]"}},
        {"reset_quicklook_cache", {false, R"x("Failed to run qlmanage: No such file or directory (os error 2)")x"}},
    };
    for (const auto& [command, reply] : rows)
        EXPECT_EQ(call(command), reply) << command;
}

TEST_F(PrivacyCommands, SweepReadsItsPathsAndDryRunFlag)
{
    testing_support::FakeTools fakes;
    // pgrep exits with 1 when no process matches, so the browser counts as not running.
    fakes.install("pgrep", testing_support::FakeToolSpec{.exit_code = 1});
    home_.make_dir(".config/google-chrome/Default");  // the profile whose cache the scan lists
    const auto cache = home_.write_sized(".cache/google-chrome/Default/Cache/f", 4096);
    // The object is left open on purpose: the dry run adds its flag before the closing brace, the
    // real run only the brace.
    const std::string paths = R"({"paths":[")" + cache.parent_path().string() + R"("])";
    // The dry run reports the 4096 bytes of the one cached file but must leave it on disk.
    const auto preview = call("sweep_browser_paths", paths + R"(,"dryRun":true})");
    EXPECT_TRUE(preview.first) << preview.second;
    EXPECT_TRUE(preview.second.ends_with(R"("total_bytes":4096,"warnings":[]})")) << preview.second;
    EXPECT_TRUE(std::filesystem::exists(cache));
    // Without the flag the same request deletes, so dryRun counts as false when absent.
    EXPECT_EQ(call("sweep_browser_paths", paths + "}"), std::make_pair(true, std::string("{}")));
    EXPECT_FALSE(std::filesystem::exists(cache));
    // An empty path list is no error; the reply is a count of 0.
    EXPECT_EQ(call("clear_site_data", R"({"paths":[]})"), std::make_pair(true, std::string("0")));
}

TEST(PrivacyPasteboard, ClearsTheShellsClipboardAndAnswersTheNewChangeCount)
{
    AppState state;
    core::BlockingPool pool;
    shell::FakeShell shell;
    ASSERT_TRUE(shell.set_clipboard_text("secret"));
    const Dispatcher dispatcher{state, &shell, pool, make_command_registry()};
    // Sends the command and blocks until its reply. The callback holds a reference to the local
    // promise, so the wait also keeps that promise alive until the callback has used it.
    const auto clear = [&] {
        std::promise<std::string> answer;
        auto reply = answer.get_future();
        EXPECT_TRUE(dispatcher.dispatch_command(
            make_invocation("clear_pasteboard", "{}", "main", [&answer](bool, std::string text) { answer.set_value(std::move(text)); })));
        return reply.get();
    };
    // The count goes up with each clear, from 2 to 3, whether or not there was text to remove.
    EXPECT_EQ(clear(), "2");
    EXPECT_EQ(shell.clipboard(), "");
    EXPECT_EQ(clear(), "3") << "an empty clipboard still gets a new count";
}

}  // namespace
}  // namespace brisklane::app
