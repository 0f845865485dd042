// What the desktop application keeps of its own on a Linux home lands in the XDG places, reached
// the way the page reaches it: after a clean, a schedule save and the monitor history's start the
// home holds no ~/Library, which nothing on Linux reads.
#include <gtest/gtest.h>

#include <string>

#include "registered_commands.h"
#include "shell/fake_shell.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;

class LinuxHomePlaces : public testing::Test {
protected:
    LinuxHomePlaces() { tools_.install("systemctl", {}); }

    std::pair<bool, std::string> call(std::string command, std::string_view args)
    {
        return call_command(dispatcher_, std::move(command), args);
    }
    fs::path at(const char* relative) const { return home_.at(relative); }

    testing_support::LinuxHome home_;
    testing_support::FakeTools tools_;
    AppState state_;
    shell::FakeShell shell_;
    core::BlockingPool pool_;
    Dispatcher dispatcher_{state_, &shell_, pool_, make_command_registry()};
};

TEST_F(LinuxHomePlaces, ACleanAScheduleAndTheMonitorHistoryMakeNoLibrary)
{
    testing_support::write_text_file(at(".cache/editor/blob.bin"), "cached");
    const auto cleaned = call("clean_junk_items", R"({"paths":[")" + at(".cache/editor").string() + R"("]})");
    ASSERT_TRUE(cleaned.first) << cleaned.second;
    const auto saved = call("set_cleanup_schedule",
        R"({"schedule":{"enabled":true,"interval":"weekly","hour":3,"minute":30,"cleanup_type":"junk"}})");
    ASSERT_TRUE(saved.first) << saved.second;
    const auto history = call("set_monitor_history", R"({"enabled":true,"days":30})");
    ASSERT_TRUE(history.first) << history.second;

    EXPECT_FALSE(fs::exists(at(".cache/editor")));
    EXPECT_FALSE(fs::is_empty(at(".local/share/brisklane/history")));
    EXPECT_TRUE(fs::exists(at(".local/share/brisklane/cleanup_schedule.json")));
    EXPECT_TRUE(fs::exists(at(".local/share/brisklane/monitor-history.sqlite3")));
    EXPECT_TRUE(fs::is_directory(at(".local/state/brisklane"))) << "the scheduled runs' log folder";
    EXPECT_FALSE(fs::exists(at("Library")));
}

}  // namespace
}  // namespace brisklane::app
