/*
 * Checks that the pool gives waiting jobs threads of their own up to a cap, queues the rest,
 * survives a throwing job and can stop by a deadline. Latches hold jobs at known points, so the
 * checks do not depend on timing. The latches are declared before the pools because running jobs
 * still use them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "core/blocking_pool.h"

namespace brisklane::core {
namespace {

TEST(BlockingPool, EveryWaitingJobGetsAThreadOfItsOwn)
{
    constexpr int jobs = 32;
    std::latch all_running(jobs);
    BlockingPool pool;
    for (int i = 0; i < jobs; ++i)
        ASSERT_TRUE(pool.submit([&] { all_running.arrive_and_wait(); }));
    // Each job waits for all the others, so this returns only if all 32 ran at once.
    all_running.wait();
}

TEST(BlockingPool, JobsPastTheCapWaitForAFreeThread)
{
    std::latch first_two_running(2);
    std::latch release(1);
    std::atomic<int> finished = 0;
    {
        BlockingPool pool(2);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(pool.submit([&] { first_two_running.count_down(); release.wait(); ++finished; }));
        // Without this wait the thread count and the zero below could be read before both threads
        // are taken.
        first_two_running.wait();
        ASSERT_TRUE(pool.submit([&] { ++finished; }));
        EXPECT_EQ(pool.thread_count(), 2u);
        EXPECT_EQ(finished.load(), 0) << "the third job cannot have run: both threads are held";
        release.count_down();
    }  // the destructor waits for every accepted job
    EXPECT_EQ(finished.load(), 3);
}

TEST(BlockingPool, AThrowingJobDoesNotStopTheOthers)
{
    std::atomic<int> finished = 0;
    {
        // With a cap of one, the second job needs the place the throwing job held. An exception
        // leaving a thread would end the whole process.
        BlockingPool pool(1);
        ASSERT_TRUE(pool.submit([] { throw std::runtime_error("job failed"); }));
        ASSERT_TRUE(pool.submit([&] { ++finished; }));
    }
    EXPECT_EQ(finished.load(), 1);
}

TEST(BlockingPool, StopWaitsForFinishedWorkAndGivesUpOnAJobStillRunning)
{
    std::latch running(1);
    std::latch release(1);
    BlockingPool pool;
    ASSERT_TRUE(pool.submit([] {}));
    // The minute is an upper bound, not a delay.
    ASSERT_TRUE(pool.stop_until(std::chrono::steady_clock::now() + std::chrono::minutes(1)))
        << "idle threads ended at once; nothing is left";
    EXPECT_FALSE(pool.submit([] {})) << "a stopped pool takes no more jobs";

    BlockingPool busy;
    ASSERT_TRUE(busy.submit([&] { running.count_down(); release.wait(); }));
    running.wait();
    // The deadline has already passed, so the call must report false instead of blocking.
    EXPECT_FALSE(busy.stop_until(std::chrono::steady_clock::now())) << "the running job was not waited for";
    // Without this the job would hold its thread forever.
    release.count_down();
}

}  // namespace
}  // namespace brisklane::core
