#include "app/scheduled_start.h"

#include "app/native_texts.h"

#include "core/runner.h"
#include "fake_notification_server.h"
#include "maintenance/scheduler_agent.h"
#include "maintenance/system_paths.h"
#include "safety/history.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/junk_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

namespace brisklane::app {
namespace {

struct ScheduleCase {
    const char* name;
    const char* file;  // nullptr: no schedule file
    const char* line_prefix;
};
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
class ScheduledStart : public testing::TestWithParam<ScheduleCase> {};

// A run that finds no junk and shows no notification.
maintenance::ScheduledRunServices quiet_services()
{
    maintenance::ScheduledRunServices services;
    services.scan_junk = [] { return std::expected<std::vector<junk::JunkCategory>, std::string>(); };
    services.notify = [](const std::string&, const std::string&) {};
    services.text = translate_with;
    return services;
}

TEST_P(ScheduledStart, PrintsOneTextForTheSchedule)
{
    const ScheduleCase& c = GetParam();
    testing_support::TempDir data;
    if (c.file)
        std::ofstream(data.path() / "cleanup_schedule.json") << c.file;
    const std::string text = scheduled_start_text(data.path(), quiet_services());
    EXPECT_TRUE(text.starts_with(c.line_prefix)) << text;
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduledStart, testing::Values(
    ScheduleCase{"no_file", nullptr, "No cleanup schedule configured; nothing to do."},
    ScheduleCase{"broken_json", "{\"enabled\":", "Failed to load schedule: Could not parse cleanup schedule: "},
    ScheduleCase{"enabled_missing", "{}", "Failed to load schedule: Could not parse cleanup schedule: "},
    ScheduleCase{"disabled", R"({"enabled":false,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})", "Scheduled cleanup is disabled; nothing to do."},
    ScheduleCase{"enabled", R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})",
        "Scheduled cleanup complete — 0 B reclaimed.\nCleared caches & logs (~0 B reclaimed)"}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

TEST(ScheduledStartFolder, UnknownDataFolderIsALoadFailure)
{
    EXPECT_EQ(scheduled_start_text(std::unexpected(std::string("Could not resolve application data directory")), quiet_services()),
        "Failed to load schedule: Could not resolve application data directory");
}

namespace fs = std::filesystem;

void write_schedule(const testing_support::FakeHome& home, const char* type, bool notify)
{
    home.write_text(".local/share/brisklane/cleanup_schedule.json",
        std::string(R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":")") + type
            + R"(","notify_on_completion":)" + (notify ? "true" : "false") + "}");
}

std::vector<std::string> scheduled_session_paths()
{
    std::vector<std::string> paths;
    auto sessions = safety::list_cleanup_history();
    for (const auto& session : sessions ? *sessions : std::vector<safety::CleanupSession>{})
        if (session.cleanup_type == "scheduled")
            for (const auto& file : session.deleted_files)
                paths.push_back(file.original_path);
    return paths;
}

// The run with its real services and no helper below a throwaway system root; stand-ins record
// every call of the two tools that could show a prompt.
class ScheduledRunEndToEnd : public testing::Test {
protected:
    ScheduledRunEndToEnd()
    {
        tools.install("osascript", {});
        tools.install("sudo", {});
    }

    std::string run(const testing_support::FakeHome& home, const char* type, bool notify)
    {
        write_schedule(home, type, notify);
        return scheduled_start_text(home.app_data(),
            maintenance::default_scheduled_run_services(maintenance::helper_paths(root.path()), translate_with));
    }

    testing_support::TempDir root;
    testing_support::FakeTools tools;
};

// A junk-only schedule cleans only the safe items of safe categories and shows nothing but its
// notification.
TEST_F(ScheduledRunEndToEnd, AJunkScheduleCleansSafeItemsAndPromptsForNothing)
{
    testing_support::JunkFixtureHome home;
    const std::string text = run(home.fake_home(), "junk", true);

    const std::string done = "Scheduled cleanup complete — ";
    ASSERT_TRUE(text.starts_with(done)) << text;
    const std::string total = text.substr(done.size(), text.find(" reclaimed.") - done.size());
    EXPECT_EQ(text, done + total + " reclaimed.\nCleared caches & logs (~" + total + " reclaimed)");
    EXPECT_FALSE(fs::exists(home.home() / "Library/Caches/com.example.editor"));
    EXPECT_TRUE(fs::exists(home.home() / "Library/Caches/Homebrew/downloads/bottle.tar.gz"))
        << "a safe item of a category that is off by default was cleaned unattended";
    EXPECT_FALSE(scheduled_session_paths().empty()) << "the clean was not recorded as a scheduled session";

    EXPECT_TRUE(tools.calls("sudo").empty());
    const auto shown = tools.calls("osascript");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].argv, (std::vector<std::string>{"-e", "on run argv", "-e",
        "display notification (item 1 of argv) with title (item 2 of argv)", "-e", "end run",
        done + total + " reclaimed.", "Brisklane — Scheduled cleanup complete"}));
}

TEST_F(ScheduledRunEndToEnd, WithoutTheHelperTheDnsAndMemoryStepsAreSkippedWithoutAPrompt)
{
    testing_support::FakeHome home;
    const std::string text = run(home, "smart-care", false);
    const std::string skipped = "Skipped — the maintenance helper is not installed, and an unattended run never asks for a password.";
    EXPECT_NE(text.find("\nFlush DNS skipped/failed: " + skipped + "\nPurge memory skipped/failed: " + skipped), std::string::npos) << text;
    EXPECT_TRUE(tools.calls("osascript").empty()) << "a password prompt appeared with nobody there";
}

#ifdef BRISKLANE_EXECUTABLE
TEST(ScheduledRunProcess, PrintsTheSummaryAndExitsZero)
{
    testing_support::JunkFixtureHome home;
    write_schedule(home.fake_home(), "junk", false);
    core::Command command;
    command.program = BRISKLANE_EXECUTABLE;
    command.args = {"--run-scheduled-cleanup"};
    command.env = {{"HOME", home.home().string()}};
    auto run = core::run_with_timeout(command, 120);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_status, 0);
    EXPECT_TRUE(run->stdout_bytes.starts_with("Scheduled cleanup complete — ")) << run->stdout_bytes;
    EXPECT_TRUE(run->stdout_bytes.ends_with(" reclaimed)\n")) << run->stdout_bytes;
    EXPECT_FALSE(fs::exists(home.home() / "Library/Caches/com.example.editor"));

    fs::remove(home.fake_home().app_data() / "cleanup_schedule.json");
    run = core::run_with_timeout(command, 120);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_status, 0);
    EXPECT_EQ(run->stdout_bytes, "No cleanup schedule configured; nothing to do.\n");
}

// A run whose output is appended to a log among the user's logs (as a person might start it from
// their own timer) sees that log in the junk scan: the file the run is writing must stay where it
// is, and out of its session.
TEST(ScheduledRunProcess, LeavesTheLogItIsWritingInPlace)
{
    testing_support::JunkFixtureHome home;
    write_schedule(home.fake_home(), "junk", false);
    const fs::path log = home.home() / "Library/Logs/cleanup-run.log";
    testing_support::write_text_file(log, "An earlier run.\n");
    core::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "exec \"$0\" --run-scheduled-cleanup >>\"$1\" 2>&1", BRISKLANE_EXECUTABLE, log.string()};
    command.env = {{"HOME", home.home().string()}};
    auto run = core::run_with_timeout(command, 120);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_status, 0);

    ASSERT_TRUE(fs::exists(log)) << "the run moved the log it was writing";
    const std::string text = testing_support::read_text_file(log);
    EXPECT_TRUE(text.starts_with("An earlier run.\nScheduled cleanup complete — ")) << text;
    EXPECT_FALSE(fs::exists(home.home() / "Library/Caches/com.example.editor")) << "the run cleaned nothing at all";
    const auto recorded = scheduled_session_paths();
    EXPECT_EQ(std::ranges::count(recorded, log.string()), 0) << "the session holds the run's own log";
}

// The schedule an earlier build saved at the macOS place is the one the headless start runs: the
// executable moves the data folder to the XDG place before it reads anything.
TEST(ScheduledRunProcess, RunsTheScheduleAnEarlierBuildLeftUnderLibrary)
{
    testing_support::FakeHome home;
    const fs::path earlier = home.path() / "Library/Application Support/com.brisklane.app";
    testing_support::write_text_file(earlier / "cleanup_schedule.json",
        R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"both",)"
        R"("steps":{"clear_caches":false,"empty_trash":false,"flush_dns":false,"purge_memory":false},"notify_on_completion":false})");
    core::Command command;
    command.program = BRISKLANE_EXECUTABLE;
    command.args = {"--run-scheduled-cleanup"};
    command.env = {{"HOME", home.path().string()}};
    auto run = core::run_with_timeout(command, 120);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_status, 0);
    EXPECT_EQ(run->stdout_bytes, "Scheduled cleanup ran, but no steps were selected.\n");
    EXPECT_TRUE(fs::exists(home.app_data() / "cleanup_schedule.json"));
    EXPECT_FALSE(fs::exists(earlier));
}

// On Linux the summary's first line shows through the desktop's notification service, which the
// run finds on the session bus it is started with (the user manager passes its own on).
TEST(ScheduledRunProcess, ShowsItsSummaryThroughTheDesktopNotificationService)
{
    testing_support::FakeNotificationServer server;
    ASSERT_FALSE(server.bus_address().empty()) << server.error();
    testing_support::JunkFixtureHome home;
    write_schedule(home.fake_home(), "junk", true);
    core::Command command;
    command.program = BRISKLANE_EXECUTABLE;
    command.args = {"--run-scheduled-cleanup"};
    command.env = {{"HOME", home.home().string()}, {"DBUS_SESSION_BUS_ADDRESS", server.bus_address()}};
    auto run = core::run_with_timeout(command, 120);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_status, 0);
    const std::string first_line = run->stdout_bytes.substr(0, run->stdout_bytes.find('\n'));
    ASSERT_TRUE(first_line.starts_with("Scheduled cleanup complete — ")) << run->stdout_bytes;

    const auto shown = server.wait_for(1);
    ASSERT_EQ(shown.size(), 1u) << "no notification reached the service";
    EXPECT_EQ(shown[0].app_name, "Brisklane");
    EXPECT_EQ(shown[0].summary, "Brisklane — Scheduled cleanup complete");
    EXPECT_EQ(shown[0].body, first_line);
}

// A systemd user manager of the test's own, for a home of the test's own. systemd runs as a user
// manager only where the machine was booted with it, which it reads from /run/systemd/system;
// that folder is made on a fresh file system mounted in this test process's own mount namespace,
// so the machine itself sees nothing of it. The manager's runtime folder lies there too: its
// socket paths must stay within the 108 bytes a local socket's name may have.
class UserManager {
public:
    explicit UserManager(const fs::path& home)
    {
        std::error_code ignored;
        fs::create_directories(kRunSystemd, ignored);
        mount_.emplace("tmpfs", kRunSystemd, "tmpfs", "mode=0755");
        if (mount_->error() != 0)
            return;
        fs::create_directories(fs::path(kRunSystemd) / "system");
        fs::create_directories(runtime_dir());
        fs::permissions(runtime_dir(), fs::perms::owner_all);
        const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime_dir().string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        std::vector<char*> envp;
        for (const auto& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(kSystemd), const_cast<char*>("--user"), nullptr};
        if (::posix_spawn(&pid_, kSystemd, nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;
    ~UserManager()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    [[nodiscard]] bool mounted() const { return mount_ && mount_->error() == 0; }
    [[nodiscard]] static fs::path runtime_dir() { return fs::path(kRunSystemd) / "test-user"; }
    [[nodiscard]] bool started() const { return pid_ > 0; }

    static constexpr const char* kSystemd = "/lib/systemd/systemd";
    static constexpr const char* kRunSystemd = "/run/systemd";

private:
    std::optional<testing_support::ScopedMount> mount_;
    pid_t pid_ = -1;
};

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// `systemctl --user <args>`'s standard output, or nothing when it fails.
std::optional<std::string> systemctl_user(std::vector<std::string> args)
{
    core::Command command;
    command.program = "/usr/bin/systemctl";
    command.args = {"--user"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto run = core::run_with_timeout(command, 60);
    if (!run || run->wait_status != 0)
        return std::nullopt;
    return run->stdout_bytes;
}

// The line systemd-analyze gives for the next time `calendar` elapses, without its label.
std::string next_elapse(const std::string& calendar)
{
    core::Command command;
    command.program = "/usr/bin/systemd-analyze";
    command.args = {"calendar", calendar};
    auto run = core::run_with_timeout(command, 60);
    const std::string out = run ? run->stdout_bytes : "";
    const std::string label = "Next elapse: ";
    const auto at = out.find(label);
    if (at == std::string::npos)
        return "systemd-analyze did not answer: " + out;
    const auto start = at + label.size();
    return out.substr(start, out.find('\n', start) - start);
}

// The schedule is saved from the application's library as the Settings view saves it, for the
// first whole minute at least 20 s ahead; the user manager then knows the timer with the next
// run at that minute, and when the minute comes the timer itself starts the headless cleanup of
// the desktop executable under the manager, with the person's home, into the scheduled-run log.
TEST(ScheduledRunUnderAUserManager, AScheduleSetAMinuteAheadStartsTheHeadlessRun)
{
    BRISKLANE_SKIP_UNLESS_ROOT("a user manager of the test's own needs a mount only root may make");
    if (!fs::exists(UserManager::kSystemd))
        BRISKLANE_SKIP_OR_FAIL("systemd is not installed (scripts/setup installs it)");
    testing_support::FakeHome home;
    UserManager manager(home.path());
    BRISKLANE_SKIP_UNLESS_MOUNTED(!manager.mounted(), "a tmpfs on /run/systemd");
    ASSERT_TRUE(manager.started());
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", UserManager::runtime_dir().string());  // systemctl finds the manager here
    // The manager answers once its socket is there: wait for that, within a bound for a broken start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(UserManager::runtime_dir() / "systemd/private") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(systemctl_user({"show-environment"})) << "the user manager did not come up";

    // A program path with blanks and "%" reaches the unit escaped.
    const fs::path app = home.path() / "Apps 100%";
    fs::create_directories(app);
    fs::create_symlink(BRISKLANE_EXECUTABLE, app / "brisklane");
    // Far enough ahead that the timer is in place before its minute.
    const std::time_t soon = (std::time(nullptr) + 20 + 59) / 60 * 60;
    std::tm at{};
    ::localtime_r(&soon, &at);
    maintenance::CleanupSchedule schedule{true, "daily", static_cast<std::uint8_t>(at.tm_hour),
        static_cast<std::uint8_t>(at.tm_min), "both", maintenance::ScheduleSteps{false, false, false, false}, false};
    maintenance::AgentEnvironment environment{home.app_data(), home.path(), app / "brisklane",
        maintenance::AgentService::SystemdUser, home.path() / ".config"};
    auto applied = maintenance::apply_cleanup_schedule(schedule, environment);
    ASSERT_TRUE(applied) << applied.error();

    EXPECT_EQ(systemctl_user({"is-enabled", "com.brisklane.scheduler.timer"}), "enabled\n");
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", at.tm_hour, at.tm_min);
    EXPECT_EQ(systemctl_user({"show", "-p", "NextElapseUSecRealtime", "--value", "com.brisklane.scheduler.timer"}),
        next_elapse("*-*-* " + std::string(clock) + ":00") + "\n");
    const auto exec = systemctl_user({"show", "-p", "ExecStart", "com.brisklane.scheduler.service"});
    ASSERT_TRUE(exec);
    EXPECT_NE(exec->find("argv[]=" + (app / "brisklane").string() + " --run-scheduled-cleanup ;"), std::string::npos) << *exec;

    // The timer fires at its minute: wait for the run it starts with a generous margin for a
    // loaded machine (90 s was seen to run out under a parallel test load while timers still
    // fired anywhere in the minute after theirs), never starting it ourselves.
    const fs::path log = home.logs() / "scheduler.log";
    const std::string said = "Scheduled cleanup ran, but no steps were selected.\n";
    const auto run_deadline = std::chrono::system_clock::from_time_t(soon) + std::chrono::seconds(180);
    while (!(fs::exists(log) && testing_support::read_text_file(log) == said)
           && std::chrono::system_clock::now() < run_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(fs::exists(log)) << "the timer did not start the headless run by three minutes past " << clock;
    EXPECT_EQ(testing_support::read_text_file(log), said) << "the run did not end by three minutes past " << clock;

    schedule.enabled = false;
    ASSERT_TRUE(maintenance::apply_cleanup_schedule(schedule, environment));
    EXPECT_NE(systemctl_user({"is-enabled", "com.brisklane.scheduler.timer"}), "enabled\n");
    EXPECT_FALSE(fs::exists(home.path() / ".config/systemd/user/com.brisklane.scheduler.timer"));
}
#endif

}  // namespace
}  // namespace brisklane::app
