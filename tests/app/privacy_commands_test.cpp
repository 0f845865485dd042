#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "core/blocking_pool.h"
#include "support/fake_home.h"

namespace brisklane::app {
namespace {

// The Full Disk Access bodies reached through the real registry and dispatcher.
class PrivacyCommands : public testing::Test {
protected:
    std::pair<bool, std::string> call(std::string command)
    {
        std::promise<std::pair<bool, std::string>> answer;
        auto reply = answer.get_future();
        EXPECT_TRUE(dispatcher_.dispatch_command(make_invocation(std::move(command), "{}", "main",
            [&answer](bool ok, std::string text) { answer.set_value({ok, std::move(text)}); })));
        return reply.get();
    }

    testing_support::FakeHome home_;
    AppState state_;
    core::BlockingPool pool_;
    Dispatcher dispatcher_{state_, nullptr, pool_, make_command_registry()};
};

TEST_F(PrivacyCommands, CheckFullDiskAccessLooksInTheHomeFolder)
{
    EXPECT_EQ(call("check_full_disk_access"), std::make_pair(true, std::string("true")))
        << "the home folder has a Mail folder that can be listed";
    std::filesystem::remove_all(home_.path() / "Library/Mail");
    EXPECT_EQ(call("check_full_disk_access"), std::make_pair(true, std::string("false")));
}

TEST_F(PrivacyCommands, OpeningTheSettingsFailsWhereThereIsNoOpenTool)
{
    EXPECT_EQ(call("open_full_disk_access_settings"),
        std::make_pair(false, std::string(R"x("Failed to open System Settings: No such file or directory (os error 2)")x")));
}

}  // namespace
}  // namespace brisklane::app
