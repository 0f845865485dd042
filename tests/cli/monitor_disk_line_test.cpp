#include <gtest/gtest.h>

#include <regex>

#include "core/runner.h"

namespace brisklane::cli {
namespace {

// The real tool on this machine: its disk line ends in the drive's S.M.A.R.T. verdict, or in
// "Not Supported" where the disk gives none (a virtual disk, no smartctl, no access to it),
// never in nothing.
TEST(MonitorDiskLine, EndsInAVerdictOrNotSupported)
{
    const auto run = core::run_with_timeout(
        core::Command{.program = JVQ_EXECUTABLE, .args = {"monitor"}, .env = {{"NO_COLOR", "1"}}}, 120);
    ASSERT_TRUE(run && run->wait_status == 0);
    const std::regex disk_line(R"((^|\n)    Disk     (Healthy|Degraded|Unknown)  .*S\.M\.A\.R\.T\. (Verified|Failing|Not Supported)\n)");
    EXPECT_TRUE(std::regex_search(run->stdout_bytes, disk_line)) << run->stdout_bytes;
}

}  // namespace
}  // namespace brisklane::cli
