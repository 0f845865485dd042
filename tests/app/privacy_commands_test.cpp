#include <gtest/gtest.h>

#include <string>

#include "registered_commands.h"

namespace brisklane::app {
namespace {

// The Full Disk Access bodies reached through the real registry and dispatcher.
using PrivacyCommands = RegisteredCommandsTest;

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
