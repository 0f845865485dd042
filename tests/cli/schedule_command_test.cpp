#include "cli/schedule_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_harness.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;

// A home and stand-ins for launchctl and systemctl; the agent names a desktop executable at a
// fixed path. The tests below run the launchd path; the last ones the systemd user timer.
class ScheduleCommand : public ::testing::Test {
protected:
    ScheduleCommand()
    {
        tools.install("launchctl", {});
        tools.install("systemctl", {});
    }

    // Turns the parsed command into a ScheduleAction and runs it with the fixture's environment. A
    // parse error or a command of another kind throws, which fails the test at once instead of
    // looking like an exit status.
    std::uint8_t jvq(CapturedRun& run, const std::vector<std::string>& arguments)
    {
        auto parsed = parse_command_line(arguments);
        if (!parsed)
            throw std::runtime_error(parsed.error());
        const ScheduleAction action = std::visit(
            [](const auto& command) -> ScheduleAction {
                // Each alternative of the parsed variant is compiled through this visitor, so the
                // conversion has to be guarded at compile time; a plain if would not build for the
                // types that cannot convert.
                if constexpr (std::is_constructible_v<ScheduleAction, decltype(command)>)
                    return command;
                else
                    throw std::runtime_error("not a schedule command");
            },
            *parsed);
        return run_schedule(run.context, action, environment);
    }
    fs::path plist() const { return home.path() / "Library/LaunchAgents/com.brisklane.scheduler.plist"; }
    // Returns an empty string when the file does not exist, so a search for expected text then
    // fails.
    std::string schedule_file() const
    {
        std::ifstream in(home.app_data() / "cleanup_schedule.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing_support::FakeHome home;
    testing_support::FakeTools tools;
    // Built from `home`, so it must stay declared after it: members are initialized in declaration
    // order.
    maintenance::AgentEnvironment environment{home.app_data(), home.path(), fs::path("/opt/Brisklane/brisklane"),
        maintenance::AgentService::Launchd};
};

TEST_F(ScheduleCommand, SetWritesTheFileAndTheAgentAndOffRemovesIt)
{
    CapturedRun set;
    EXPECT_EQ(jvq(set, {"schedule", "set", "weekly", "03:30", "--type", "junk"}), 0) << set.err.str();
    EXPECT_EQ(set.out.str(), "Scheduled junk cleanup: weekly at 03:30. Runs in the background via launchd.\n");
    EXPECT_NE(schedule_file().find("\"cleanup_type\": \"junk\""), std::string::npos);
    std::ifstream agent(plist());
    const std::string text(std::istreambuf_iterator<char>(agent), {});
    EXPECT_NE(text.find("<string>/opt/Brisklane/brisklane</string>\n        <string>--run-scheduled-cleanup</string>"),
        std::string::npos) << text;
    EXPECT_NE(text.find("<key>Weekday</key>"), std::string::npos);
    // Looks at the last call, because loading the agent has to follow writing its plist.
    EXPECT_EQ(tools.calls("launchctl").back().argv.at(0), "bootstrap");

    CapturedRun show;
    EXPECT_EQ(jvq(show, {"schedule"}), 0);
    EXPECT_EQ(show.out.str(), "Scheduled cleanup: weekly at 03:30 (junk), notify on completion: true\n");

    CapturedRun off;
    EXPECT_EQ(jvq(off, {"schedule", "off"}), 0);
    EXPECT_EQ(off.out.str(), "Scheduled cleanup turned off.\n");
    EXPECT_FALSE(fs::exists(plist()));
    CapturedRun shown_off;
    EXPECT_EQ(jvq(shown_off, {"schedule", "show"}), 0);
    EXPECT_EQ(shown_off.out.str(), "Scheduled cleanup is off. Enable with `jvq schedule set daily 02:00`.\n");
}

TEST_F(ScheduleCommand, SetKeepsTheStoredNotifySettingAndSteps)
{
    // The stored schedule is switched off and has non-default values for one step and for
    // notifications. Setting a new time must carry those two over instead of writing defaults.
    home.write_text(".local/share/brisklane/cleanup_schedule.json",
        R"({"enabled":false,"interval":"daily","hour":2,"minute":0,"cleanup_type":"both","steps":{"flush_dns":false},"notify_on_completion":false})");
    CapturedRun run;
    // Single digits are accepted and padded when shown, so "7:5" becomes 07:05.
    EXPECT_EQ(jvq(run, {"schedule", "set", "daily", "7:5"}), 0) << run.err.str();
    EXPECT_EQ(run.out.str(), "Scheduled smart-care cleanup: daily at 07:05. Runs in the background via launchd.\n");
    const std::string file = schedule_file();
    EXPECT_NE(file.find("\"flush_dns\": false"), std::string::npos) << file;
    EXPECT_NE(file.find("\"notify_on_completion\": false"), std::string::npos) << file;
}

TEST_F(ScheduleCommand, OffWithoutAFileWritesTheDefaultTurnedOff)
{
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"schedule", "off"}), 0);
    // The whole text is compared, so the defaults, key order, two-space indent and missing final
    // newline are all fixed here. With no agent installed there is nothing to unload, hence no
    // launchctl call.
    EXPECT_EQ(schedule_file(), "{\n  \"enabled\": false,\n  \"interval\": \"daily\",\n  \"hour\": 2,\n  \"minute\": 0,\n"
                               "  \"cleanup_type\": \"smart-care\",\n  \"steps\": {\n    \"clear_caches\": true,\n"
                               "    \"empty_trash\": true,\n    \"flush_dns\": true,\n    \"purge_memory\": true\n  },\n"
                               "  \"notify_on_completion\": true\n}");
    EXPECT_TRUE(tools.calls("launchctl").empty());
}

TEST_F(ScheduleCommand, ALaunchctlThatCannotStartIsAnErrorWithStatusOne)
{
    tools.remove("launchctl");
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"schedule", "set", "daily", "02:00"}), 1);
    EXPECT_TRUE(run.err.str().starts_with("Error: Failed to run launchctl bootstrap: ")) << run.err.str();
}

TEST_F(ScheduleCommand, OnLinuxSetInstallsTheUserTimerAndOffRemovesIt)
{
    environment.service = maintenance::AgentService::SystemdUser;
    const fs::path timer = home.path() / ".config/systemd/user/com.brisklane.scheduler.timer";
    CapturedRun set;
    EXPECT_EQ(jvq(set, {"schedule", "set", "monthly", "04:15", "--type", "junk"}), 0) << set.err.str();
    // Monthly means the first day of each month, so 04:15 becomes *-*-01 04:15:00.
    EXPECT_NE(testing_support::read_text_file(timer).find("\nOnCalendar=*-*-01 04:15:00\n"), std::string::npos);
    EXPECT_EQ(tools.calls("systemctl").back().argv, (std::vector<std::string>{"--user", "restart", "com.brisklane.scheduler.timer"}));
    EXPECT_TRUE(tools.calls("launchctl").empty());

    CapturedRun off;
    EXPECT_EQ(jvq(off, {"schedule", "off"}), 0) << off.err.str();
    EXPECT_FALSE(fs::exists(timer));
    EXPECT_FALSE(fs::exists(plist()));
}

TEST_F(ScheduleCommand, WithoutAUserManagerTheSaveSaysSoWithStatusOne)
{
    environment.service = maintenance::AgentService::SystemdUser;
    tools.install("systemctl", {.stderr_text = "Failed to connect to bus: No medium found\n", .exit_code = 1});
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"schedule", "set", "daily", "02:00"}), 1);
    EXPECT_TRUE(run.err.str().starts_with("Error: The schedule was saved, but no systemd user manager is running to start "
                                          "it (systemctl --user: Failed to connect to bus: No medium found)")) << run.err.str();
    // The file is saved before the timer is started and is not rolled back, so status 1 here does
    // not mean the schedule was lost.
    EXPECT_NE(schedule_file().find("\"enabled\": true"), std::string::npos);
}

TEST(ScheduleProgram, TheAgentNamesTheDesktopExecutableBesideTheTool)
{
    testing_support::TempDir app;
    // The tool itself is never created; its path just supplies the folder to look in.
    const auto tool = app.path() / "jvq-cli";
    auto missing = desktop_executable_beside(tool);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the Brisklane application is not beside the command-line tool (" + (app.path() / "brisklane").string() + ")");
    // The temporary stream closes at the end of this statement, so the file exists before the next
    // lookup. It is plain text without an execute bit, and the lookup accepts it.
    std::ofstream(app.path() / "brisklane") << "app";
    EXPECT_EQ(desktop_executable_beside(tool), app.path() / "brisklane");
}

}  // namespace
}  // namespace brisklane::cli
