#include <gtest/gtest.h>

#include "registered_commands.h"

namespace brisklane::app {
namespace {

// The bodies registered for the page, reached the way the page reaches them.
using RegisteredCommands = RegisteredCommandsTest;

TEST_F(RegisteredCommands, SharedStateCommandsReadAndWriteTheOneState)
{
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":0})"), std::make_pair(true, std::string("1")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":200})"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("get_low_disk_threshold", "{}"), std::make_pair(true, std::string("95")));
    EXPECT_EQ(call("set_low_disk_threshold", R"({"percent":300})").first, false);
    EXPECT_EQ(state_.low_disk->percent.load(), 95) << "a refused value stores nothing";

    EXPECT_EQ(call("set_monitor_settings", R"({"cpuThreshold":80,"memThreshold":0,"menubarStats":true,"menubarMetrics":null})"),
        std::make_pair(true, std::string(R"({"cpu_threshold":80,"mem_threshold":0,"menubar_stats":true,"menubar_metrics":["cpu","memory","gpu"]})")));
    EXPECT_EQ(call("get_monitor_settings", "{}").second,
        R"({"cpu_threshold":80,"mem_threshold":0,"menubar_stats":true,"menubar_metrics":["cpu","memory","gpu"]})");
}

TEST_F(RegisteredCommands, FileSafetyCommandsAnswerWithTheirDefaults)
{
    EXPECT_EQ(call("get_protected_paths", "{}"), std::make_pair(true, std::string("[]")));
    EXPECT_EQ(call("list_cleanup_history", "{}"), std::make_pair(true, std::string("[]")));
    // Called as the page calls it, without dryRun: the Trash is really emptied.
    EXPECT_EQ(call("empty_trash", "{}"), std::make_pair(true, std::string(R"({"bytes_reclaimed":{"Ok":0}})")));
    EXPECT_EQ(call("delete_trash_items", R"({"paths":[]})"), std::make_pair(true, std::string("0")));
}

}  // namespace
}  // namespace brisklane::app
