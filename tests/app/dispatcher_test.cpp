/*
 * Checks how the dispatcher routes a command, reads its arguments and returns one answer. Each
 * test registers small bodies in a CommandRegistry, dispatches an invocation whose reply callback
 * feeds an Answers collector, and inspects the result text and the answering thread. Inline
 * commands answer on the caller's thread before dispatch returns, while tasks answer from the
 * blocking pool, so task tests must wait before reading. A late second answer can be ruled out
 * only after the pool has been drained.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/crash_reports.h"
#include "app/dispatcher.h"
#include "core/blocking_pool.h"
#include "support/fake_home.h"

namespace brisklane::app {
namespace {

using testing_support::FakeHome;

// Every answer a request got, so a test can tell "none" and "two" from "one".
struct Answers {
    // Guards both vectors, because the callback may run on a pool thread while the test thread
    // waits or counts.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<bool, std::string>> got;
    // Runs parallel to got: entry i is the thread that delivered answer i.
    std::vector<std::thread::id> threads;

    // The callback captures this object by pointer, so an Answers must outlive every reply that
    // can still arrive.
    ReplyChannel::Callback callback()
    {
        return [this](bool ok, std::string text) {
            std::lock_guard lock(mutex);
            got.emplace_back(ok, std::move(text));
            threads.push_back(std::this_thread::get_id());
            // Notifying under the lock keeps a waiter from returning, and its test from destroying
            // this object, before notify_all is done with the condition variable.
            changed.notify_all();
        };
    }
    // The predicate also covers an answer that arrived before the wait began. There is no time
    // limit, so a command that never answers hangs the test instead of failing it.
    std::pair<bool, std::string> wait_first()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !got.empty(); });
        return got.front();
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return got.size();
    }
};

class DispatcherTest : public testing::Test {
protected:
    // Builds a new dispatcher for every call but keeps the state and the pool. The registry is
    // taken by value, so a test can dispatch from the same one repeatedly or move it in for a
    // single use.
    bool dispatch(CommandRegistry registry, std::string command, std::string_view args, Answers& answers)
    {
        dispatcher_.emplace(state_, nullptr, *pool_, std::move(registry));
        return dispatcher_->dispatch_command(make_invocation(std::move(command), args, "main", answers.callback()));
    }

    // Every job has finished once the pool is gone.
    void drain()
    {
        // Destroying the pool is what waits for the jobs; the new one lets the fixture go on
        // dispatching.
        pool_.reset();
        pool_.emplace();
    }

    FakeHome home_;  // a failing body writes a crash record
    // Declared before the pool and the dispatcher, hence destroyed after them, so jobs still
    // finishing at the end of a test can use it.
    AppState state_;
    std::optional<core::BlockingPool> pool_{std::in_place};
    std::optional<Dispatcher> dispatcher_;
};

// Braced initializers are evaluated left to right, so pid is read before name. A request lacking
// both is therefore reported for pid, which the task test relies on.
Reply echo_pid(const Args& args, const CommandContext&)
{
    return Json({{"pid", args.unsigned_number("pid")}, {"name", args.text("name")}});
}

TEST_F(DispatcherTest, UnknownNamesAndRowsWithoutABodyAreNotHandled)
{
    CommandRegistry registry;
    registry.add("get_info", [](const Args&, const CommandContext&) -> Reply { return Json(); });
    // The variants differ from the registered name by case, a trailing space and an extra letter,
    // so lookup must be exact. The last name has no body in this registry.
    for (const char* name : {"Get_info", "get_info ", "get_infos", "get_disk_usage"}) {
        Answers answers;
        EXPECT_FALSE(dispatch(registry, name, "{}", answers)) << name;
        EXPECT_EQ(answers.count(), 0u) << name;
    }
}

TEST_F(DispatcherTest, InlineCommandAnswersBeforeReturningOnTheCallingThread)
{
    CommandRegistry registry;
    registry.add("get_low_disk_threshold", [](const Args&, const CommandContext& context) -> Reply {
        return Json(context.state.low_disk->percent.load());
    });
    Answers answers;
    ASSERT_TRUE(dispatch(std::move(registry), "get_low_disk_threshold", "", answers));
    // Counted without waiting, on purpose: an answer sent later from the pool could be missed
    // here, and the test would fail.
    ASSERT_EQ(answers.count(), 1u);
    EXPECT_EQ(answers.got[0], std::make_pair(true, std::string("10")));
    EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
}

TEST_F(DispatcherTest, TaskReadsArgumentsInDeclaredOrderAndAnswersFromThePool)
{
    CommandRegistry registry;
    registry.add("quit_process", echo_pid);
    struct Case {
        const char* args;
        std::pair<bool, std::string> answer;
    };
    // Unknown keys are ignored, and the reply follows the body's key order, not the request's. A
    // missing key and a payload that is not JSON give different messages, and both errors arrive
    // as quoted JSON strings.
    const Case cases[] = {
        {R"({"name":"Finder","pid":7,"extra":1})", {true, R"({"pid":7,"name":"Finder"})"}},
        {R"({"pid":7})", {false, R"("invalid args `name` for command `quit_process`: command quit_process missing required key name")"}},
        {"{}", {false, R"("invalid args `pid` for command `quit_process`: command quit_process missing required key pid")"}},
        {"not json", {false, R"("invalid args `pid` for command `quit_process`: command quit_process expected a value for key pid but the IPC call used a bytes payload")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Answers answers;
        ASSERT_TRUE(dispatch(registry, "quit_process", c.args, answers));
        EXPECT_EQ(answers.wait_first(), c.answer);
        EXPECT_NE(answers.threads[0], std::this_thread::get_id());
    }
}

// Argument text the strict reader refuses is a raw body, so no argument is read from it: the
// lenient reader took the last of two keys silently and any depth of nesting.
TEST_F(DispatcherTest, ArgumentsTheStrictReaderRefusesAreARawBody)
{
    CommandRegistry registry;
    registry.add("quit_process", echo_pid);
    // Both requests contain a usable pid, yet the error is about pid. That shows the whole text
    // was refused rather than just the repeated or deeply nested part.
    const std::pair<const char*, std::string> cases[] = {
        {"key_given_twice", R"({"pid":7,"name":"Finder","name":"init"})"},
        {"nested_past_the_bound", R"({"pid":7,"name":"Finder","extra":)" + std::string(600, '[') + std::string(600, ']') + "}"},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        Answers answers;
        ASSERT_TRUE(dispatch(registry, "quit_process", args, answers));
        EXPECT_EQ(answers.wait_first(), std::make_pair(false, std::string(R"("invalid args `pid` for command `quit_process`: command quit_process expected a value for key pid but the IPC call used a bytes payload")")));
    }
}

TEST_F(DispatcherTest, BodyErrorsReachThePageUnchangedAsJsonStrings)
{
    CommandRegistry registry;
    registry.add("open_path", [](const Args& args, const CommandContext&) -> Reply {
        return std::unexpected("Path does not exist: " + args.text("path"));
    });
    Answers answers;
    // The escapes are undone when the argument is read, so the body sees plain quotes around y;
    // they are added again when the error is written as a JSON string.
    ASSERT_TRUE(dispatch(std::move(registry), "open_path", R"({"path":"/x \"y\""})", answers));
    EXPECT_EQ(answers.wait_first(), std::make_pair(false, std::string(R"("Path does not exist: /x \"y\"")")));
}

TEST_F(DispatcherTest, RowWithoutArgumentsIgnoresARawBody)
{
    CommandRegistry registry;
    registry.add("get_disk_breakdown", [](const Args&, const CommandContext&) -> Reply { return Json::array({1}); });
    Answers answers;
    ASSERT_TRUE(dispatch(std::move(registry), "get_disk_breakdown", "\x01\x02 raw", answers));
    EXPECT_EQ(answers.wait_first(), std::make_pair(true, std::string("[1]")));
}

// Text a body has written goes to the page byte for byte. Reading it back and writing it again
// would be visible here: the blank, the fraction's trailing zero and the exponent would be
// rewritten, and 2^64 does not fit a 64-bit integer.
TEST_F(DispatcherTest, WrittenJsonTextReachesThePageByteForByte)
{
    constexpr std::string_view written = R"({"size": 1.50, "ratio":2E3, "big":18446744073709551616})";
    CommandRegistry registry;
    // The two bodies cover both ways to return finished text: wrapped directly in JsonText, and
    // through json_text_or_error.
    registry.add("get_disk_breakdown", [&](const Args&, const CommandContext&) -> Reply {
        return JsonText{std::string(written)};
    });
    registry.add("check_full_disk_access", [&](const Args&, const CommandContext&) -> Reply {
        return json_text_or_error(std::string(written));
    });
    for (const char* command : {"get_disk_breakdown", "check_full_disk_access"}) {  // a task and an inline command
        SCOPED_TRACE(command);
        Answers answers;
        ASSERT_TRUE(dispatch(registry, command, "{}", answers));
        EXPECT_EQ(answers.wait_first(), std::make_pair(true, std::string(written)));
    }
}

TEST_F(DispatcherTest, ThrowingBodyAnswersExactlyOnceAndIsRecorded)
{
    CommandRegistry registry;
    // The first body throws on a pool thread and the second on the calling thread. Both must
    // become an ordinary error answer with the same prefix instead of escaping the dispatcher.
    registry.add("get_sensors", [](const Args&, const CommandContext&) -> Reply { throw std::runtime_error("sensor bus gone"); });
    registry.add("show_main_window", [](const Args&, const CommandContext&) -> Reply { throw std::runtime_error("no window"); });
    Answers task_answers;
    ASSERT_TRUE(dispatch(registry, "get_sensors", "{}", task_answers));
    EXPECT_EQ(task_answers.wait_first(), std::make_pair(false, std::string(R"("Task join error: sensor bus gone")")));
    Answers inline_answers;
    ASSERT_TRUE(dispatch(registry, "show_main_window", "{}", inline_answers));
    EXPECT_EQ(inline_answers.wait_first(), std::make_pair(false, std::string(R"("Task join error: no window")")));

    // A second answer could still be on its way after wait_first returns, so the counts mean
    // something only once the jobs have finished.
    drain();
    EXPECT_EQ(task_answers.count(), 1u);
    EXPECT_EQ(inline_answers.count(), 1u);
    // One record for each throwing body, whichever thread it ran on.
    EXPECT_EQ(list_pending_crashes().size(), 2u);
}

// Sixteen scans wait for their cancel flag. Cancelling and an inline command must still be
// answered: neither may queue behind the scans.
TEST_F(DispatcherTest, LongTasksDoNotStarveCancelOrInlineCommands)
{
    constexpr int scans = 16;
    // The scan bodies hold references to this local, so it has to outlive them; waiting for every
    // scan's answer at the end of the test ensures that. The latch count must equal the number of
    // scans dispatched, or the wait on it never returns.
    struct Scans {
        std::latch started{scans};
        std::mutex mutex;
        std::condition_variable cancelled_changed;
        bool cancelled = false;
    } shared;

    CommandRegistry registry;
    registry.add("start_scan", [&shared](const Args&, const CommandContext&) -> Reply {
        shared.started.count_down();
        std::unique_lock lock(shared.mutex);
        // One flag serves all the scans, so a single cancel releases all sixteen even though its
        // arguments name just "s0".
        shared.cancelled_changed.wait(lock, [&] { return shared.cancelled; });
        return std::unexpected("SCAN_CANCELLED");
    });
    registry.add("cancel_scan", [&shared](const Args&, const CommandContext&) -> Reply {
        std::lock_guard lock(shared.mutex);
        shared.cancelled = true;
        shared.cancelled_changed.notify_all();
        return Json(true);
    });
    registry.add("get_low_disk_threshold", [](const Args&, const CommandContext&) -> Reply { return Json(10); });
    // Set up directly instead of through the helper, which would replace the dispatcher on each
    // call; here one dispatcher has to serve the scans, the inline command and the cancel
    // together.
    dispatcher_.emplace(state_, nullptr, *pool_, std::move(registry));

    std::vector<std::unique_ptr<Answers>> scan_answers;
    for (int i = 0; i < scans; ++i) {
        scan_answers.push_back(std::make_unique<Answers>());
        const std::string args = R"({"path":"/","scanId":"s)" + std::to_string(i) + R"("})";
        ASSERT_TRUE(dispatcher_->dispatch_command(make_invocation("start_scan", args, "main", scan_answers.back()->callback())));
    }
    // Without this wait the later commands might run before the scans had taken their threads, and
    // the test could pass without any contention.
    shared.started.wait();  // all sixteen hold a thread now

    Answers inline_answers;
    ASSERT_TRUE(dispatcher_->dispatch_command(make_invocation("get_low_disk_threshold", "{}", "main", inline_answers.callback())));
    EXPECT_EQ(inline_answers.count(), 1u);

    Answers cancel_answers;
    ASSERT_TRUE(dispatcher_->dispatch_command(make_invocation("cancel_scan", R"({"scanId":"s0"})", "main", cancel_answers.callback())));
    EXPECT_EQ(cancel_answers.wait_first(), std::make_pair(true, std::string("true")));
    for (auto& answers : scan_answers)
        EXPECT_EQ(answers->wait_first(), std::make_pair(false, std::string(R"("SCAN_CANCELLED")")));
}

TEST(ReplyChannel, DeliversOnlyTheFirstAnswer)
{
    int calls = 0;
    ReplyChannel reply([&](bool, std::string) { ++calls; });
    // The rejection comes first and wins; the later resolve is dropped without reaching the
    // callback.
    reply.reject(Json("first"));
    reply.resolve("null");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(reply.answered());
}

}  // namespace
}  // namespace brisklane::app
