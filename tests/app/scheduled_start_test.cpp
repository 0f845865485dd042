#include "app/scheduled_start.h"

#include "app/native_texts.h"

#include "core/runner.h"
#include "maintenance/system_paths.h"
#include "safety/history.h"
#include "support/fake_tools.h"
#include "support/junk_home.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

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
    home.write_text("Library/Application Support/com.brisklane.app/cleanup_schedule.json",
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
#endif

}  // namespace
}  // namespace brisklane::app
