#include "maintenance/earlier_places_move.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "maintenance/cleanup_schedule.h"
#include "maintenance/scheduler_timer.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text_file;

// A Linux home as an earlier build left it: the schedule in the data folder under ~/Library, its
// runs' log in ~/Library/Logs, and, when `enabled`, the systemd timer whose service appends to
// that log. A stand-in systemctl records what the user manager is asked.
class EarlierTimer : public testing::Test {
protected:
    EarlierTimer() { tools.install("systemctl", {}); }

    void leave_earlier_build(bool enabled)
    {
        const CleanupSchedule schedule{enabled, "daily", 3, 5, "junk", std::nullopt, true};
        EXPECT_TRUE(save_cleanup_schedule(core::macos_places(home.path()).data / kCleanupScheduleFileName, schedule));
        testing_support::write_text_file(earlier_log(), "Scheduled cleanup complete\n");
        auto files = scheduler_timer_files(schedule, kProgram, earlier_log(), units());
        ASSERT_TRUE(files) << files.error();
        EXPECT_TRUE(core::write_atomic_private(scheduler_service_unit(units()), files->service_text));
    }
    AgentEnvironment environment() const
    {
        return {core::app_data_dir_in(home.path()), home.path(), kProgram, AgentService::SystemdUser, home.at(".config")};
    }
    fs::path earlier_log() const { return home.at("Library/Logs/com.brisklane.scheduler.log"); }
    fs::path units() const { return home.at(".config/systemd/user"); }
    std::vector<std::vector<std::string>> systemctl_calls() const
    {
        std::vector<std::vector<std::string>> argvs;
        for (const auto& call : tools.calls("systemctl"))
            argvs.push_back(call.argv);
        return argvs;
    }

    static constexpr const char* kProgram = "/opt/brisklane/brisklane";
    testing_support::LinuxHome home;
    testing_support::FakeTools tools;
};

// Left alone, systemd would make ~/Library/Logs again at the next run.
TEST_F(EarlierTimer, AppendsToTheMovedLogOnceTheStartHasMovedIt)
{
    leave_earlier_build(true);
    move_from_earlier_places(environment());

    const fs::path log = home.at(".local/state/brisklane/scheduler.log");
    EXPECT_EQ(read_text_file(log), "Scheduled cleanup complete\n");
    const std::string service = read_text_file(scheduler_service_unit(units()));
    EXPECT_NE(service.find("\nStandardOutput=append:" + log.string() + "\n"), std::string::npos) << service;
    EXPECT_EQ(service.find("Library"), std::string::npos) << service;
    EXPECT_EQ(systemctl_calls(), (std::vector<std::vector<std::string>>{{"--user", "daemon-reload"},
        {"--user", "enable", "com.brisklane.scheduler.timer"}, {"--user", "restart", "com.brisklane.scheduler.timer"}}));
    EXPECT_FALSE(fs::exists(home.at("Library")));

    move_from_earlier_places(environment());
    EXPECT_EQ(systemctl_calls().size(), 3u) << "the timer was installed again at the second start";
}

// A schedule turned off runs nothing, so its leftover unit is no reason to ask the manager.
TEST_F(EarlierTimer, LeavesTheManagerAloneForAScheduleThatIsOff)
{
    leave_earlier_build(false);
    move_from_earlier_places(environment());
    EXPECT_TRUE(systemctl_calls().empty());
    EXPECT_TRUE(fs::exists(home.at(".local/share/brisklane/cleanup_schedule.json")));
}

// Without a user manager the new units wait for the next one to start, and the program log says
// why they were not loaded.
TEST_F(EarlierTimer, TellsTheLogWhenTheManagerCannotBeReached)
{
    tools.install("systemctl", {.stderr_text = "Failed to connect to bus: No medium found\n", .exit_code = 1});
    leave_earlier_build(true);
    move_from_earlier_places(environment());
    const std::string log = read_text_file(home.at(".local/state/brisklane/brisklane.log"));
    EXPECT_NE(log.find(" Could not have the scheduled cleanup write to " + home.at(".local/state/brisklane/scheduler.log").string()
                       + ": The schedule was saved, but no systemd user manager is running to start it"),
        std::string::npos)
        << log;
}

}  // namespace
}  // namespace brisklane::maintenance
