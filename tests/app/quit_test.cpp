/*
 * Checks that quitting ends the process in bounded time while a command is stuck, a scan is
 * running and a save dialog is open. Each test first reruns itself in a child process, because the
 * quit under test ends the whole process; the parent only judges the child's exit status. The
 * child starts the three pieces of work, waits until they are under way, leaves the shell's loop
 * and then stops the work and checks the replies. One test does this on the fake shell, the other
 * on GTK in a desktop session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "app/dispatcher.h"
#include "app/quit.h"
#include "app/monitor_services.h"
#include "core/blocking_pool.h"
#include "shell/fake_shell.h"
#include "shell/gtk_shell.h"
#include "storage/scan_registry.h"
#include "support/child_test.h"

namespace brisklane::app {
namespace {

using namespace std::chrono_literals;

// What is still running when the user quits: a body that ignores every stop for 30 seconds, a
// scan that stops only when cancelled, and a save dialog nobody answers.
constexpr std::string_view stuck_command = "get_system_snapshot";
constexpr std::string_view scan_command = "scan_developer_junk";
constexpr std::string_view save_command = "save_text_file";
constexpr std::string_view save_args = R"({"defaultName":"a.txt","contents":"x"})";

struct StuckWork {
    std::mutex mutex;
    std::condition_variable never_notified;
    std::latch started{2};  // the stuck body and the scan are under way
};

CommandRegistry quit_test_registry(StuckWork& work)
{
    CommandRegistry registry;
    register_desktop_action_commands(registry);
    registry.add(stuck_command, [&work](const Args&, const CommandContext&) -> Reply {
        std::unique_lock lock(work.mutex);
        work.started.count_down();
        // The predicate is always false, so a stray wake-up cannot end the wait early. The mutex
        // is released while waiting.
        work.never_notified.wait_for(lock, 30s, [] { return false; });
        return Json("the stuck body ended");
    });
    registry.add(scan_command, [&work](const Args&, const CommandContext&) -> Reply {
        // The scan is registered before it counts down the latch: once the latch opens, a cancel
        // is sure to find it.
        const storage::ScanGuard scan = storage::register_scan(std::nullopt);
        work.started.count_down();
        // Blocks while the flag is false and returns at once if it has already been set, so a
        // cancel that comes before this line is not lost.
        scan.flag()->wait(false);
        return std::unexpected(std::string(storage::kScanCancelled));
    });
    return registry;
}

// The replies that came, by command.
class Replies {
public:
    // The callback keeps a pointer to this object and its own copy of the name, so Replies must
    // outlive the callbacks it hands out. A second reply to the same command would replace the
    // first.
    ReplyChannel::Callback channel(std::string command)
    {
        return [this, command](bool ok, std::string text) {
            const std::lock_guard lock(mutex_);
            replies_[command] = {ok, std::move(text)};
            changed_.notify_all();
        };
    }
    // The reply of `command`; nothing when none came within a minute.
    std::optional<std::pair<bool, std::string>> wait_for(const std::string& command)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a reply that came earlier is found without
        // a new notification.
        if (!changed_.wait_for(lock, 1min, [&] { return replies_.contains(command); }))
            return std::nullopt;
        return replies_[command];
    }
    // Looks without waiting, to show that a command has not answered so far.
    bool has(const std::string& command)
    {
        const std::lock_guard lock(mutex_);
        return replies_.contains(command);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::pair<bool, std::string>> replies_;
};

void dispatch(Dispatcher& dispatcher, Replies& replies, std::string_view command, std::string_view args = "{}")
{
    EXPECT_TRUE(dispatcher.dispatch_command(make_invocation(std::string(command), args, "main",
        replies.channel(std::string(command)))));
}

// Quits as the application does, checks what every piece of work answered, and ends the child
// process on the spot: the stuck body still runs and must not hold up the end.
[[noreturn]] void quit_and_judge(AppState& state, shell::Shell& shell, core::BlockingPool& pool, Replies& replies)
{
    MonitorServices monitor(state, shell);
    // Gives the quit a running background watcher to stop as well.
    monitor.start_low_disk_watcher();
    // False means that not all work ended within the grace period, which is the expected outcome
    // here.
    EXPECT_FALSE(stop_running_work({shell, pool, monitor}, std::chrono::steady_clock::now() + quit_grace))
        << "the stuck body cannot have ended";
    // A cancelled dialog is a successful reply with the value false, whereas the cancelled scan
    // below is an error reply.
    EXPECT_EQ(replies.wait_for(std::string(save_command)), std::pair(true, std::string("false")))
        << "the open save dialog was answered as cancelled";
    EXPECT_EQ(replies.wait_for(std::string(scan_command)), std::pair(false, std::string("\"SCAN_CANCELLED\"")));
    EXPECT_FALSE(replies.has(std::string(stuck_command)));
    // Nothing waits for this callback, so it must run before show_save_dialog returns, and with no
    // path.
    bool answered_at_once = false;
    shell.show_save_dialog({}, [&](std::optional<std::filesystem::path> path) { answered_at_once = !path; });
    EXPECT_TRUE(answered_at_once) << "a dialog asked for after the end is cancelled at once";
    // The test never returns to GoogleTest, so its failures have to travel in the exit code: 1
    // after a failed check, otherwise 0.
    end_process_now(testing::Test::HasFailure() ? 1 : 0);
}

// Reruns the current test in a child with a limit of 120 seconds. A wait status of 0 means a
// normal exit with code 0; a failed check or a death by signal gives another value, and the
// child's output is then printed.
void expect_child_quit(const std::vector<std::string>& wrapper, std::vector<core::EnvChange> env)
{
    const auto ran = testing_support::rerun_in_child(wrapper, std::move(env), 120);
    ASSERT_TRUE(ran) << "the child did not end";
    EXPECT_EQ(ran->wait_status, 0) << core::wait_status_text(ran->wait_status) << "\n" << ran->stdout_bytes;
}

TEST(Quit, EndsWithAStuckBodyAnOpenDialogAndARunningScanOnTheFakeShell)
{
    if (!testing_support::in_test_child()) {
        expect_child_quit({}, {});
        return;
    }
    StuckWork work;
    AppState state;
    shell::FakeShell shell;
    // Keeps the save dialog open instead of answering it, so that the quit has something to
    // cancel.
    shell.hold_unscripted_dialogs();
    core::BlockingPool pool;
    Dispatcher dispatcher(state, &shell, pool, quit_test_registry(work));
    Replies replies;
    dispatch(dispatcher, replies, stuck_command);
    dispatch(dispatcher, replies, scan_command);
    dispatch(dispatcher, replies, save_command, save_args);
    work.started.wait();
    // The latch covers only the two bodies; this makes sure that the dialog is open as well before
    // quitting.
    ASSERT_TRUE(shell.wait_for_held_dialogs(1));
    (void)shell.run();
    quit_and_judge(state, shell, pool, replies);
}

constexpr std::string_view quit_page = "<!doctype html><title>quit</title><p>quit</p>";

TEST(Quit, EndsWithAStuckBodyAnOpenDialogAndARunningScanOnGtk)
{
    if (!testing_support::in_test_child()) {
        // The session belongs to the parent and provides the wrapper command and environment in
        // which the child can open windows.
        testing_support::DesktopSession session;
        if (!session.available())
            GTEST_SKIP() << session.missing() << " is not installed";
        expect_child_quit(session.wrapper(), session.env());
        return;
    }
    StuckWork work;
    AppState state;
    shell::GtkShellOptions options;
    options.ephemeral_web_data = true;
    // Serves the small test page from memory under its one path; other paths get no answer from
    // this handler.
    options.extra_assets = [](std::string_view path) -> std::optional<shell::AssetResponse> {
        if (path != "/quit.html")
            return std::nullopt;
        return shell::AssetResponse{200, "text/html; charset=utf-8", std::string(quit_page), true};
    };
    // The dialog callback is needed in the options before the shell exists. It captures this
    // pointer by reference, and the pointer is set after the start and before the loop runs.
    shell::Shell* running = nullptr;
    // The user closes the application while the save dialog is on screen.
    options.on_dialog_opened = [&running] { running->exit(0); };
    auto started = shell::GtkShell::start(options);
    ASSERT_TRUE(started) << started.error();
    running = started->get();
    shell::Shell& shell = **started;
    shell::WindowSpec spec;
    spec.label = std::string(shell::main_window_label);
    spec.page = "quit.html";
    spec.remember_state = false;
    ASSERT_TRUE(shell.create_window(spec));

    core::BlockingPool pool;
    Dispatcher dispatcher(state, &shell, pool, quit_test_registry(work));
    Replies replies;
    std::thread asking;
    shell::ShellHandlers handlers;
    handlers.on_ready = [&] {
        dispatch(dispatcher, replies, stuck_command);
        dispatch(dispatcher, replies, scan_command);
        // Waiting for the latch here would block the main loop, so a thread waits and then posts
        // the save request back to the main thread. The dialog, which triggers the exit, thus
        // opens only after both bodies have started.
        asking = std::thread([&] {
            work.started.wait();
            shell.post_to_main([&] { dispatch(dispatcher, replies, save_command, save_args); });
        });
    };
    shell.set_handlers(std::move(handlers));
    // Returns the code given to exit, here the 0 from the dialog callback.
    EXPECT_EQ(shell.run(), 0);
    // The thread has to be finished before the judging ends the process, and it uses work, shell
    // and replies by reference.
    asking.join();
    quit_and_judge(state, shell, pool, replies);
}

}  // namespace
}  // namespace brisklane::app
