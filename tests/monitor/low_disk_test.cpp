#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/monitor_services.h"
#include "fake_centre.h"
#include "monitor/low_disk.h"

namespace brisklane::monitor {
namespace {

using namespace std::chrono_literals;
using testing_fakes::FakeCentre;

constexpr std::uint64_t gib = 1024ull * 1024 * 1024;

// A volume whose free share the test sets; the log and the centre are the test's.
class LowDiskTest : public testing::Test {
protected:
    LowDiskTest() : watcher_(make_watcher(50ms)) {}

    // A watcher of this volume whose deliveries wait at most `delivery_wait`.
    std::shared_ptr<LowDiskWatcher> make_watcher(std::chrono::milliseconds delivery_wait)
    {
        LowDiskWatcherOptions options;
        options.threshold = threshold_;
        options.notifications = {centre_, delivery_wait};
        options.texts = app::native_monitor_texts();
        options.volume_space = [this]() -> std::expected<core::VolumeSpace, std::string> {
            ++volume_reads_;
            if (error_)
                return std::unexpected(*error_);
            core::VolumeSpace space;
            space.total_bytes = total_;
            space.available_bytes = available_;
            return space;
        };
        options.log = &log_;
        return std::make_shared<LowDiskWatcher>(std::move(options));
    }

    void set_free(double percent, std::uint64_t total = 500 * gib)
    {
        total_ = total;
        available_ = static_cast<std::uint64_t>(static_cast<double>(total) * percent / 100.0);
    }

    std::string take_log()
    {
        std::string text = log_.str();
        log_.str("");
        return text;
    }

    std::shared_ptr<LowDiskThreshold> threshold_ = std::make_shared<LowDiskThreshold>();
    std::shared_ptr<FakeCentre> centre_ = std::make_shared<FakeCentre>();
    std::ostringstream log_;
    std::uint64_t total_ = 0;
    std::uint64_t available_ = 0;
    std::optional<std::string> error_;
    std::atomic<int> volume_reads_{0};
    std::shared_ptr<LowDiskWatcher> watcher_;
};

TEST_F(LowDiskTest, FiresOnceBelowTheThresholdAndStaysQuiet)
{
    set_free(9.5);
    watcher_->check();
    EXPECT_EQ(take_log(),
        "[Brisklane Alert] Poll #0: 9.5% free (threshold: 10%, alerted: false)\n"
        "[Brisklane Alert] 🔔 FIRING ALERT: 9.5% free (below 10% threshold)\n"
        "[Brisklane Alert] ✓ Notification sent successfully\n");
    watcher_->check();
    watcher_->check();
    EXPECT_EQ(take_log(), "");
    ASSERT_EQ(centre_->posted().size(), 1u);
    EXPECT_EQ(centre_->posted()[0].title, "Low disk space");
    EXPECT_EQ(centre_->posted()[0].body,
        "Only 9.5% free (47.5 GB) on your startup disk. Open Brisklane to reclaim space.");
}

TEST_F(LowDiskTest, EqualIsNotBelowAndRecoveryReArms)
{
    set_free(7.5);
    watcher_->check();
    EXPECT_EQ(centre_->posted().back().body,
        "Only 7.5% free (37.5 GB) on your startup disk. Open Brisklane to reclaim space.");
    set_free(10.0);
    take_log();
    watcher_->check();
    EXPECT_EQ(take_log(), "[Brisklane Alert] ↻ RESET: Disk recovered to 10.0% free (above 10% threshold)\n");
    set_free(12.0);
    watcher_->check();
    EXPECT_EQ(take_log(), "") << "one recovery line only";
    set_free(9.0);
    watcher_->check();
    EXPECT_EQ(centre_->posted().size(), 2u) << "dropping again notifies again";
}

TEST_F(LowDiskTest, DeniedPermissionTriesEveryCheck)
{
    centre_->status = 1;
    set_free(5.0);
    for (int i = 0; i < 2; ++i)
        watcher_->check();
    const std::string lines = "[Brisklane Alert] 🔔 FIRING ALERT: 5.0% free (below 10% threshold)\n"
                              "[Brisklane Alert] Notification permission: denied\n"
                              "[Brisklane Alert] ✗ Cannot show alert: notification permission not granted\n";
    EXPECT_EQ(take_log(), "[Brisklane Alert] Poll #0: 5.0% free (threshold: 10%, alerted: false)\n" + lines + lines);
    EXPECT_FALSE(watcher_->fired());
}

TEST_F(LowDiskTest, ReadFailuresAreLoggedAndCountNoPoll)
{
    error_ = "statvfs failed for '/': Input/output error (os error 5)";
    watcher_->check();
    error_.reset();
    total_ = 0;
    watcher_->check();
    set_free(50);
    watcher_->check();
    EXPECT_EQ(take_log(),
        "[Brisklane Alert] ✗ Failed to read disk usage: statvfs failed for '/': Input/output error (os error 5)\n"
        "[Brisklane Alert] ✗ Boot volume total is 0 (invalid)\n"
        "[Brisklane Alert] Poll #0: 50.0% free (threshold: 10%, alerted: false)\n");
}

// The fault: every threshold change started a thread of its own, and two of them below the
// threshold could both notify. A change while a check runs now becomes one follow-up check.
TEST_F(LowDiskTest, ChecksAskedForWhileOneRunsMergeIntoOneFollowUp)
{
    centre_->silent_delivery = true;  // the first check waits in delivery until the test answers
    set_free(5.0);
    ASSERT_TRUE(watcher_->request_check());
    while (centre_->posted().empty())
        std::this_thread::yield();
    EXPECT_FALSE(watcher_->request_check()) << "merged into a follow-up, no second thread";
    EXPECT_FALSE(watcher_->request_check());
    centre_->silent_delivery = false;
    watcher_->wait_idle();  // the first check timed out after 50 ms, the follow-up delivered
    EXPECT_EQ(centre_->posted().size(), 2u);
    EXPECT_TRUE(watcher_->fired());
    EXPECT_TRUE(watcher_->request_check()) << "idle again: a new thread";
    watcher_->wait_idle();
    EXPECT_EQ(centre_->posted().size(), 2u) << "once fired, further checks stay silent";
}

// Whether the thread `tid` of this process waits in the kernel on a futex (a lock or a
// condition variable), as the kernel's record of its current system call says.
bool waits_on_a_futex(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    in >> number;
    return number == std::to_string(SYS_futex);
}

// The watcher's own periodic check and a check that a threshold change asked for must not run
// at once: both would find the space low and no alert sent yet, and both would notify.
TEST_F(LowDiskTest, ACheckWaitsForTheOneThatRuns)
{
    auto watcher = make_watcher(30s);  // the first check waits in delivery until the test answers
    centre_->silent_delivery = true;
    set_free(5.0);
    std::thread periodic([&] { watcher->check(); });
    while (centre_->posted().empty())
        std::this_thread::yield();

    std::atomic<pid_t> asked_tid{0};
    std::thread asked([&] {
        asked_tid = ::gettid();
        watcher->check();
    });
    while (asked_tid == 0)
        std::this_thread::yield();
    // Blocked on the watcher's lock, or, without one, in a delivery of its own.
    while (!waits_on_a_futex(asked_tid))
        std::this_thread::yield();
    EXPECT_EQ(volume_reads_, 1) << "the second check read the volume while the first one ran";
    EXPECT_EQ(centre_->posted().size(), 1u);

    centre_->silent_delivery = false;
    centre_->answer_late();
    periodic.join();
    asked.join();
    EXPECT_EQ(centre_->posted().size(), 1u) << "one alert for one low volume";
    EXPECT_TRUE(watcher->fired());
}

}  // namespace
}  // namespace brisklane::monitor
