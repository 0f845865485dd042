/*
 * Checks the launchd agent text built from a schedule, then what saving a schedule leaves on disk
 * and asks of the service manager. The fixtures give apply_cleanup_schedule temporary folders as
 * home and data folder, and install fake tools that record their arguments. ApplySchedule covers
 * launchd; ApplyTimer builds on it and switches the environment to systemd. Recorded calls pile up
 * through a test, so after several saves the last one is judged by the end of the list.
 */
#include "maintenance/scheduler_agent.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/number_text.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;

CleanupSchedule schedule(const char* interval, std::uint8_t hour, std::uint8_t minute, bool enabled = true,
                         const char* type = "junk")
{
    return CleanupSchedule{enabled, interval, hour, minute, type, std::nullopt, true};
}

TEST(SchedulerPlist, DailyAtThreeOhFive)
{
    auto plist = scheduler_agent_plist(schedule("daily", 3, 5), "/Applications/Brisklane.app/Contents/MacOS/Brisklane",
        "/Users/ann/Library/Logs/com.brisklane.scheduler.log");
    ASSERT_TRUE(plist) << plist.error();
    // The whole text is compared, so key order and indentation count too. Numbers carry no leading
    // zero, 3:05 giving 3 and 5, and one log path serves both output streams.
    EXPECT_EQ(*plist,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "    <key>Label</key>\n"
        "    <string>com.brisklane.scheduler</string>\n"
        "    <key>ProgramArguments</key>\n"
        "    <array>\n"
        "        <string>/Applications/Brisklane.app/Contents/MacOS/Brisklane</string>\n"
        "        <string>--run-scheduled-cleanup</string>\n"
        "    </array>\n"
        "    <key>StartCalendarInterval</key>\n"
        "    <dict>\n"
        "        <key>Hour</key>\n"
        "        <integer>3</integer>\n"
        "        <key>Minute</key>\n"
        "        <integer>5</integer>\n"
        "    </dict>\n"
        "    <key>StandardOutPath</key>\n"
        "    <string>/Users/ann/Library/Logs/com.brisklane.scheduler.log</string>\n"
        "    <key>StandardErrorPath</key>\n"
        "    <string>/Users/ann/Library/Logs/com.brisklane.scheduler.log</string>\n"
        "    <key>ProcessType</key>\n"
        "    <string>Background</string>\n"
        "</dict>\n"
        "</plist>\n");
}

struct CalendarCase {
    const char* interval;
    const char* extra;  // the lines after Minute, or ""
};

TEST(SchedulerPlist, WeeklyRunsOnSundaysMonthlyOnTheFirst)
{
    // launchd counts Sunday as weekday 0. "hourly" stands for an interval that is neither weekly
    // nor monthly: it gets the hour and minute alone, as "daily" does.
    for (const CalendarCase& c : {CalendarCase{"weekly", "        <key>Weekday</key>\n        <integer>0</integer>\n"},
             CalendarCase{"monthly", "        <key>Day</key>\n        <integer>1</integer>\n"}, CalendarCase{"hourly", ""}}) {
        SCOPED_TRACE(c.interval);
        auto plist = scheduler_agent_plist(schedule(c.interval, 23, 59), "/a", "/l");
        ASSERT_TRUE(plist);
        // The needle runs from the minute to the end of the calendar dict, so it also fails if an
        // unexpected key follows the minute in the "hourly" case, where extra is empty.
        EXPECT_NE(plist->find("<integer>59</integer>\n" + std::string(c.extra) + "    </dict>\n"), std::string::npos) << *plist;
    }
}

TEST(SchedulerPlist, StaysWellFormedForAnyPathItAccepts)
{
    testing_support::TempDir dir;
    const auto file = dir.path() / "agent.plist";
    auto plist = scheduler_agent_plist(schedule("weekly", 2, 0), "/Users/R&D <lab>/Brisklane", "/Users/R&D <lab>/log");
    ASSERT_TRUE(plist);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(file) << *plist;
    EXPECT_EQ(std::system(("xmllint --noout " + file.string()).c_str()), 0) << *plist;

    // A control character, a byte that never occurs in UTF-8, and U+FFFE, which XML 1.0 excludes:
    // escaping cannot rescue them. The first literal is split because \x01b would be read as one
    // hex escape.
    for (const char* bad : {"/Users/a\x01" "b", "/Users/\xff", "/Users/a\xef\xbf\xbe"}) {
        EXPECT_FALSE(scheduler_agent_plist(schedule("daily", 2, 0), bad, "/l")) << "accepted a path XML cannot carry";
        EXPECT_FALSE(scheduler_agent_plist(schedule("daily", 2, 0), "/a", bad));
    }
}

// A home, a data folder and a stand-in launchctl whose answers a test chooses.
class ApplySchedule : public testing::Test {
protected:
    ApplySchedule() { tools.install("launchctl", {}); }

    AgentEnvironment environment() const
    {
        return {data.path(), home.path(), fs::path("/Applications/Brisklane.app/Contents/MacOS/Brisklane"), AgentService::Launchd};
    }
    fs::path plist() const { return home.path() / "Library/LaunchAgents/com.brisklane.scheduler.plist"; }
    fs::path file() const { return data.path() / "cleanup_schedule.json"; }
    std::vector<std::vector<std::string>> launchctl_calls() const
    {
        std::vector<std::vector<std::string>> argvs;
        for (const auto& call : tools.calls("launchctl"))
            argvs.push_back(call.argv);
        return argvs;
    }

    testing_support::TempDir data;
    testing_support::TempDir home;
    testing_support::FakeTools tools;
    // launchctl's name for the login session of one user, for example gui/501 for user id 501.
    const std::string domain = "gui/" + core::integer_text(std::uint64_t{::getuid()});
};

TEST_F(ApplySchedule, EnabledSaveReloadsTheAgent)
{
    ASSERT_TRUE(apply_cleanup_schedule(schedule("weekly", 3, 30), environment()));
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_NE(testing_support::read_text_file(plist()).find("<key>Weekday</key>"), std::string::npos);
    const std::string p = plist().string();
    // An agent already loaded under this label has to go before bootstrap can take the new file,
    // hence bootout and the older unload first. The exact list also shows that load is not called
    // once bootstrap has succeeded.
    EXPECT_EQ(launchctl_calls(), (std::vector<std::vector<std::string>>{{"bootout", domain, p}, {"unload", p}, {"bootstrap", domain, p}}));
}

TEST_F(ApplySchedule, AFailedBootstrapFallsBackToLoad)
{
    tools.install_script("launchctl", "[ \"$1\" = bootstrap ] && exit 5\nexit 0\n");
    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5), environment()));
    EXPECT_EQ(launchctl_calls().back(), (std::vector<std::string>{"load", "-w", plist().string()}));

    // Now each launchctl call fails, bootout and unload included. The error names load, the last
    // resort, so the earlier failures did not end the save.
    tools.install("launchctl", {.stderr_text = "Load failed: 5: Input/output error", .exit_code = 5});
    auto failed = apply_cleanup_schedule(schedule("daily", 3, 5), environment());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "launchctl load failed: Load failed: 5: Input/output error");
}

TEST_F(ApplySchedule, WithoutLaunchctlTheScheduleIsSavedAndTheFailureSaid)
{
    tools.remove("launchctl");
    auto applied = apply_cleanup_schedule(schedule("daily", 3, 5), environment());
    ASSERT_FALSE(applied);
    // bootout and unload come first but are not named, so a failure to start them is passed over;
    // bootstrap is the first whose failure is reported.
    EXPECT_TRUE(applied.error().starts_with("Failed to run launchctl bootstrap: ")) << applied.error();
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(ApplySchedule, DisablingRemovesTheAgentAndNeedsNoLaunchctlWhenThereIsNone)
{
    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5, false), environment()));
    EXPECT_TRUE(launchctl_calls().empty());
    EXPECT_NE(testing_support::read_text_file(file()).find("\"enabled\": false"), std::string::npos);

    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5), environment()));
    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5, false), environment()));
    EXPECT_FALSE(fs::exists(plist()));
    const auto calls = launchctl_calls();
    EXPECT_EQ(calls[calls.size() - 2], (std::vector<std::string>{"bootout", domain, plist().string()}));
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"unload", plist().string()}));
}

TEST_F(ApplySchedule, ARefusedScheduleWritesNothing)
{
    // The first value past each range, since hours end at 23 and minutes at 59, and an interval
    // name given as the type. The cases share one home, so a file left by one would also fail the
    // next.
    for (const CleanupSchedule& bad : {schedule("daily", 24, 0), schedule("daily", 2, 60), schedule("daily", 2, 0, true, "weekly")}) {
        EXPECT_FALSE(apply_cleanup_schedule(bad, environment()));
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_FALSE(fs::exists(plist()));
        EXPECT_TRUE(launchctl_calls().empty());
    }
    AgentEnvironment no_program = environment();
    // The environment carries either the program path or the reason it could not be found; the
    // save puts its own prefix before that reason and stops before it stores the schedule.
    no_program.program = std::unexpected(std::string("No such file or directory (os error 2)"));
    auto applied = apply_cleanup_schedule(schedule("daily", 2, 0), no_program);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "Could not resolve current executable path: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ApplySchedule, TheTwoErrorsOfTheDataFolderAndTheSerialisationAreSaid)
{
    AgentEnvironment blocked = environment();
    // A plain file sits where the path needs a folder, so creating the data folder fails with
    // ENOTDIR, error 20.
    std::ofstream(data.path() / "file") << "x";
    blocked.app_data_dir = data.path() / "file/com.brisklane.app";
    auto no_folder = apply_cleanup_schedule(schedule("daily", 2, 0), blocked);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "Could not create data directory: Not a directory (os error 20)");

    // Only the command-line tool can hand over such bytes (its arguments are not checked text).
    for (const auto& bad : {schedule("daily\xff", 2, 0, false), schedule("daily", 2, 0, false, "junk\xc3")}) {
        // \xff never occurs in UTF-8, and \xc3 opens a two-byte character that is cut off here.
        // The save has to refuse both instead of storing a repaired text that differs from what
        // was given.
        auto unserialisable = apply_cleanup_schedule(bad, environment());
        ASSERT_FALSE(unserialisable);
        EXPECT_TRUE(unserialisable.error().starts_with("Could not serialize cleanup schedule: the ")) << unserialisable.error();
        EXPECT_FALSE(fs::exists(file())) << "a schedule with replaced text was stored";
    }
}

// Where there is no launchd, the systemd user manager starts the run. A stand-in systemctl
// records what the manager was asked.
class ApplyTimer : public ApplySchedule {
protected:
    ApplyTimer() { tools.install("systemctl", {}); }

    // Hides the base version instead of overriding it, since that one is not virtual; calls from
    // ApplyTimer tests pick this one.
    AgentEnvironment environment() const
    {
        AgentEnvironment environment = ApplySchedule::environment();
        environment.service = AgentService::SystemdUser;
        return environment;
    }
    fs::path units() const { return home.path() / ".config/systemd/user"; }
    std::vector<std::vector<std::string>> systemctl_calls() const
    {
        std::vector<std::vector<std::string>> argvs;
        for (const auto& call : tools.calls("systemctl"))
            argvs.push_back(call.argv);
        return argvs;
    }
};

TEST_F(ApplyTimer, AnEnabledSaveWritesTheUnitsAndHasTheManagerStartTheTimer)
{
    ASSERT_TRUE(apply_cleanup_schedule(schedule("weekly", 3, 5), environment()));
    // Here the time is zero-padded, 3 and 5 becoming 03:05:00, unlike in the plist. The line
    // breaks at both ends of the needle make it match a whole line.
    EXPECT_NE(testing_support::read_text_file(units() / "com.brisklane.scheduler.timer").find("\nOnCalendar=Sun *-*-* 03:05:00\n"),
        std::string::npos);
    const std::string service = testing_support::read_text_file(units() / "com.brisklane.scheduler.service");
    EXPECT_NE(service.find("\nExecStart=\"/Applications/Brisklane.app/Contents/MacOS/Brisklane\" \"--run-scheduled-cleanup\"\n"),
        std::string::npos);
    const fs::path log = scheduler_log_path(home.path());
    EXPECT_NE(service.find("\nStandardOutput=append:" + log.string() + "\n"), std::string::npos) << service;
    EXPECT_TRUE(fs::is_directory(log.parent_path())) << "systemd fails a run whose log folder is missing";
    EXPECT_FALSE(fs::exists(home.path() / "Library")) << "a launch agent was written where nothing reads one";
    // daemon-reload makes the manager read the new unit files before they are named. enable covers
    // later logins, and restart, unlike start, makes a timer that is already active take up a
    // changed time.
    EXPECT_EQ(systemctl_calls(), (std::vector<std::vector<std::string>>{{"--user", "daemon-reload"},
        {"--user", "enable", "com.brisklane.scheduler.timer"}, {"--user", "restart", "com.brisklane.scheduler.timer"}}));
    EXPECT_TRUE(launchctl_calls().empty());

    AgentEnvironment elsewhere = environment();
    elsewhere.config_home = home.path() / "cfg";
    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5), elsewhere));
    EXPECT_TRUE(fs::exists(home.path() / "cfg/systemd/user/com.brisklane.scheduler.timer"));
}

TEST_F(ApplyTimer, DisablingStopsTheTimerAndDeletesItsUnits)
{
    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5, false), environment()));
    EXPECT_TRUE(systemctl_calls().empty()) << "nothing to stop, yet the manager was asked";

    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5), environment()));
    ASSERT_TRUE(apply_cleanup_schedule(schedule("daily", 3, 5, false), environment()));
    EXPECT_FALSE(fs::exists(units() / "com.brisklane.scheduler.timer"));
    EXPECT_FALSE(fs::exists(units() / "com.brisklane.scheduler.service"));
    EXPECT_FALSE(fs::exists(plist()));
    const auto calls = systemctl_calls();
    ASSERT_GE(calls.size(), 2u);
    // --now stops the running timer as well as disabling it; the reload comes last so that the
    // manager drops the deleted units.
    EXPECT_EQ(calls[calls.size() - 2], (std::vector<std::string>{"--user", "disable", "--now", "com.brisklane.scheduler.timer"}));
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"--user", "daemon-reload"}));
}

TEST_F(ApplyTimer, WithoutAUserManagerTheSaveSaysSoAndKeepsTheSchedule)
{
    // This text is taken as a missing user manager and gets its own message, with the trailing
    // line break trimmed before the bracket.
    tools.install("systemctl", {.stderr_text = "Failed to connect to bus: No medium found\n", .exit_code = 1});
    auto applied = apply_cleanup_schedule(schedule("daily", 3, 5), environment());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "The schedule was saved, but no systemd user manager is running to start it "
                               "(systemctl --user: Failed to connect to bus: No medium found)");
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_TRUE(fs::exists(units() / "com.brisklane.scheduler.timer")) << "a manager started later finds the timer";

    // Another text with the same exit code is reported as a plain failure of daemon-reload, the
    // first command, so it is the wording and not the code that tells the two cases apart.
    tools.install("systemctl", {.stderr_text = "Unit file com.brisklane.scheduler.timer does not exist.\n", .exit_code = 1});
    applied = apply_cleanup_schedule(schedule("daily", 3, 5), environment());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "systemctl --user daemon-reload failed: Unit file com.brisklane.scheduler.timer does not exist.");
}

}  // namespace
}  // namespace brisklane::maintenance
