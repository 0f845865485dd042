/*
 * Checks the systemd user units made from a UserTimer: their names, their exact text, the folder
 * they belong in and the input they refuse. Most tests compare strings and touch no system. The
 * last one writes both units to a temporary folder and lets systemd-analyze judge them, so it
 * needs that program on the machine.
 */
#include "platform/user_timer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

// Fills in the name, description and log that the tests share; a test varies the command and,
// where it matters, the calendar line.
UserTimer timer(std::vector<std::string> command, std::string on_calendar = "Sun *-*-* 03:05:00")
{
    return {"com.brisklane.scheduler", "Brisklane scheduled cleanup", std::move(command), std::move(on_calendar),
        "/home/ann/.local/state/brisklane/scheduler.log"};
}

TEST(UserTimerUnits, RunTheProgramOnceAtTheCalendarTimes)
{
    const UserTimer t = timer({"/opt/Brisklane/brisklane", "--run-scheduled-cleanup"});
    EXPECT_EQ(service_unit_name(t), "com.brisklane.scheduler.service");
    EXPECT_EQ(timer_unit_name(t), "com.brisklane.scheduler.timer");
    EXPECT_EQ(service_unit_text(t),
        "[Unit]\n"
        "Description=Brisklane scheduled cleanup\n"
        "\n"
        "[Service]\n"
        "Type=oneshot\n"
        "ExecStart=\"/opt/Brisklane/brisklane\" \"--run-scheduled-cleanup\"\n"
        "StandardOutput=append:/home/ann/.local/state/brisklane/scheduler.log\n"
        "StandardError=append:/home/ann/.local/state/brisklane/scheduler.log\n"
        "Nice=10\n"
        "IOSchedulingClass=idle\n");
    // Persistent makes up for a run missed while the machine was off, and Unit ties the timer to
    // the service whose name is checked above.
    EXPECT_EQ(timer_unit_text(t),
        "[Unit]\n"
        "Description=Brisklane scheduled cleanup\n"
        "\n"
        "[Timer]\n"
        "OnCalendar=Sun *-*-* 03:05:00\n"
        "Persistent=true\n"
        "AccuracySec=1s\n"
        "Unit=com.brisklane.scheduler.service\n"
        "\n"
        "[Install]\n"
        "WantedBy=timers.target\n");
}

TEST(UserTimerUnits, RefuseWhatAUnitCannotCarry)
{
    // A line break would start a directive of its own in the unit, as the first case shows. "\x01"
    // and "b" are separate literals because the compiler would otherwise read b as one more hex
    // digit.
    for (const char* bad : {"/opt/a\nExecStartPre=/bin/rm", "/opt/a\rb", "/opt/a\x01" "b", "/opt/a\x7f"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(service_unit_text(timer({bad})));
        // The same texts are refused as an argument, not just as the program.
        EXPECT_FALSE(service_unit_text(timer({"/opt/a", bad})));
    }
    // These printable characters are refused in the program's path alone; the last test passes a
    // quote, a backslash and a dollar sign as arguments.
    for (const char* bad : {"/opt/My \"Apps\"/brisklane", "/opt/a\\b", "/opt/$HOME/brisklane", "/opt/'a'"})
        EXPECT_FALSE(service_unit_text(timer({bad}))) << bad;
    EXPECT_FALSE(service_unit_text(timer({"brisklane", "--run-scheduled-cleanup"}))) << "a relative program";
    EXPECT_FALSE(service_unit_text(timer({})));
    // The calendar text goes into the unit as well, and here it would smuggle in a second schedule
    // that fires every minute.
    EXPECT_FALSE(timer_unit_text(timer({"/opt/a"}, "*-*-* 03:05:00\nOnCalendar=minutely")));
}

TEST(UserTimerUnits, TheFolderIsTheXdgConfigurationsOrHomes)
{
    EXPECT_EQ(user_unit_dir(fs::path("/cfg"), fs::path("/home/ann")), fs::path("/cfg/systemd/user"));
    // The XDG rules tell programs to ignore a relative path in this setting, so the home folder is
    // used instead.
    EXPECT_EQ(user_unit_dir(fs::path("relative"), fs::path("/home/ann")), fs::path("/home/ann/.config/systemd/user"));
    EXPECT_EQ(user_unit_dir(std::nullopt, fs::path("/home/ann")), fs::path("/home/ann/.config/systemd/user"));
    EXPECT_EQ(user_unit_dir(std::nullopt, std::nullopt), std::nullopt);
}

// Gives the command's exit code, or -1 when the shell did not end normally.
int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// systemd's own check of the files: it unquotes and unescapes ExecStart as the manager does and
// then requires the program it finds to be an executable file, so a program whose path holds
// blanks or "%" passes only when each was escaped right ("%h" unescaped would name the home
// folder instead). The arguments' escapes are checked by the scheduled-run test under a real
// user manager, which shows the words it parsed.
TEST(UserTimerUnits, SystemdReadsTheProgramBackExactly)
{
    testing_support::TempDir dir;
    const fs::path folder = dir.path() / "My Apps 100%h";
    fs::create_directories(folder);
    const fs::path program = folder / "brisk lane";
    std::ofstream(program) << "#!/bin/sh\n";
    // The check wants an executable file, so without this bit it would fail for a reason that has
    // nothing to do with escaping.
    fs::permissions(program, fs::perms(0755));
    // One argument for each kind of character with a meaning in ExecStart: the dollar sign, the
    // percent sign, and the quote with the backslash.
    UserTimer t = timer({program.string(), "--run-scheduled-cleanup", "$HOME", "50%", "a\"b\\c"});
    // The log's path holds a blank and a percent sign too, so the output lines are put to the same
    // check.
    t.log = folder / "log 100%.txt";
    auto service = service_unit_text(t);
    auto timer_text = timer_unit_text(t);
    ASSERT_TRUE(service && timer_text);
    const fs::path units = dir.path() / "units";
    fs::create_directories(units);
    std::ofstream(units / service_unit_name(t)) << *service;
    std::ofstream(units / timer_unit_name(t)) << *timer_text;
    EXPECT_EQ(run("systemd-analyze verify '" + (units / timer_unit_name(t)).string() + "' '"
                  + (units / service_unit_name(t)).string() + "' 2>&1"), 0) << *service;

    fs::remove(program);
    EXPECT_NE(run("systemd-analyze verify '" + (units / service_unit_name(t)).string() + "' >/dev/null 2>&1"), 0)
        << "the check passes whatever the program, so it proves nothing";
}

}  // namespace
}  // namespace brisklane::platform
