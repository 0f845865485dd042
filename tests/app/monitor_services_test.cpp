#include <gtest/gtest.h>

#include "app/monitor_services.h"
#include "shell/fake_shell.h"

namespace brisklane::app {
namespace {

// The quit must not wait out the watcher's 20-second first delay or the loop's cycle: both
// threads end on the stop and are joined, none is left running detached.
TEST(MonitorServices, TheStopEndsBothThreadsWhileTheyWait)
{
    AppState state;
    shell::FakeShell shell;
    MonitorServices services(state, shell);
    ASSERT_TRUE(state.low_disk_watcher);
    services.start_low_disk_watcher();
    services.start_monitor_loop();
    services.start_monitor_loop();  // started once only
    EXPECT_EQ(services.stop(std::chrono::seconds(30)), 2u);
}

}  // namespace
}  // namespace brisklane::app
