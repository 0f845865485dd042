/*
 * Runs small fake tools through the runner's entry points and checks output, wait status, input,
 * environment and time limits. run_command says why a run failed, run_with_timeout gives raw bytes
 * and the wait status, run_capture gives repaired text whatever the exit, and run_capture_ok gives
 * it only after exit status 0. A fake is installed under a tool's name before the call, and what
 * it received is read back through FakeTools::calls. The helpers at the top look for leftovers:
 * open descriptors, unreaped children and surviving descendants.
 */
#include "core/runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/fake_tools.h"

namespace brisklane::core {
namespace {

using testing_support::FakeToolSpec;
using testing_support::FakeTools;

// The iterator's own descriptor on the folder is counted too, so the number is only good for
// comparing two calls of this function.
std::size_t open_descriptor_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// True when this process has a child that ended but was never reaped (checked without reaping).
bool has_zombie_child()
{
    // Must start zeroed: with WNOHANG, waitid also returns 0 when no child has ended, and si_pid
    // then stays 0. WNOWAIT leaves a found child to be reaped by whoever owns it.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;  // no children at all
    return info.si_pid != 0;
}

// Whether `pid` still runs; a killed process that its new parent has not reaped yet counts as ended.
bool process_alive(pid_t pid)
{
    // The first three fields are the pid, the name in brackets and the state letter. They are
    // split at blanks, so this suits programs without a blank in their name, such as sleep.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state))
        return false;
    return state != "Z" && state != "X";
}

// Waits for `pid` to end, at most `bound_ms`: SIGKILL is delivered asynchronously, so a process
// just killed may still be listed for a moment.
bool ends_within(pid_t pid, int bound_ms)
{
    // A pidfd works for a process that is not our child, which waitpid would refuse. It becomes
    // readable when the process ends.
    const platform::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // ESRCH means the process is already gone and reaped, which counts as ended. Any other error
    // counts as not ended.
    if (!pidfd)
        return errno == ESRCH;
    pollfd ready{pidfd.get(), POLLIN, 0};
    // poll gives 1 once the process has ended, 0 when the bound runs out and -1 on an error; the
    // last two both answer false.
    return ::poll(&ready, 1, bound_ms) == 1;
}

pid_t read_pid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    // Stays 0 when the file is missing or empty, so callers must check for a positive pid before
    // they use it.
    pid_t pid = 0;
    in >> pid;
    return pid;
}

Command command_for(std::string program, std::vector<std::string> args = {})
{
    Command command;
    command.program = std::move(program);
    command.args = std::move(args);
    return command;
}

TEST(Runner, ProgramThatCannotStartGivesNothing)
{
    FakeTools fakes;
    fakes.remove("diskutil");
    // Covers a bare name that was removed, one that never existed, a missing absolute path and a
    // relative path with a slash. All three entry points must answer with nothing.
    for (const char* program : {"diskutil", "no-such-tool", "/nonexistent/tool", "relative/tool"}) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(run_with_timeout(command_for(program), 5));
        EXPECT_FALSE(run_capture(program, {}, 5));
        EXPECT_FALSE(run_capture_ok(command_for(program), 5));
    }
}

TEST(Runner, NonZeroExitKeepsOutputExceptForTheOkEntryPoint)
{
    FakeTools fakes;
    fakes.install("diskutil", FakeToolSpec{.stdout_text = "partial\n", .stderr_text = "oops\n", .exit_code = 1});

    const auto raw = run_with_timeout(command_for("diskutil"), 5);
    ASSERT_TRUE(raw);
    // The result holds a wait status, not an exit code, so it has to be taken apart with the W
    // macros.
    EXPECT_TRUE(WIFEXITED(raw->wait_status));
    EXPECT_EQ(WEXITSTATUS(raw->wait_status), 1);
    EXPECT_EQ(raw->stdout_bytes, "partial\n");  // standard error is not mixed in
    EXPECT_EQ(run_capture("diskutil", {}, 5), "partial\n");
    EXPECT_EQ(run_capture_ok(command_for("diskutil"), 5), std::nullopt);
}

TEST(Runner, CapturedStreamsLargerThanAPipeDoNotBlockEachOther)
{
    FakeTools fakes;
    // Both streams written in turns, and more than a pipe holds, so neither may block the other.
    fakes.install_script("codesign", "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done\n");
    Command command = command_for("codesign");
    command.stderr_to = ErrorOutput::Capture;

    const auto raw = run_with_timeout(command, 20);
    ASSERT_TRUE(raw);
    std::string out, err;
    // Rebuilds exactly what the script wrote, so a lost, doubled or crossed line in either stream
    // fails the comparison.
    for (int i = 0; i < 3000; ++i) {
        out += "out " + std::to_string(i) + "\n";
        err += "err " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(raw->stdout_bytes, out);
    EXPECT_EQ(raw->stderr_bytes, err);
}

TEST(Runner, ChildEndedBySignalCountsAsEndedByItself)
{
    FakeTools fakes;
    // The shell signals itself after its output. That is still a finished run with a result, not a
    // runner failure; only run_capture_ok turns it down.
    fakes.install_script("ioreg", "echo before\nkill -TERM $$\n");

    const auto raw = run_with_timeout(command_for("ioreg"), 5);
    ASSERT_TRUE(raw);
    EXPECT_EQ(wait_status_text(raw->wait_status), "signal: 15 (SIGTERM)");
    EXPECT_EQ(run_capture("ioreg", {}, 5), "before\n");
    EXPECT_EQ(run_capture_ok(command_for("ioreg"), 5), std::nullopt);
}

TEST(Runner, WaitStatusTextForExits)
{
    FakeTools fakes;
    // Linux keeps the exit code in the second byte, so the raw status here is 3 * 256 = 768 and
    // the text must still say 3.
    fakes.install("ioreg", FakeToolSpec{.exit_code = 3});
    const auto raw = run_with_timeout(command_for("ioreg"), 5);
    ASSERT_TRUE(raw);
    EXPECT_EQ(wait_status_text(raw->wait_status), "exit status: 3");
    EXPECT_EQ(wait_status_text(0), "exit status: 0");
}

TEST(Runner, StandardErrorIsDiscardedCapturedOrJoinedAsAsked)
{
    FakeTools fakes;
    fakes.install_script("qlmanage", "echo one\necho two >&2\necho three\n");
    Command command = command_for("qlmanage");

    command.stderr_to = ErrorOutput::Capture;
    const auto captured = run_command(command, 5);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->stdout_bytes, "one\nthree\n");
    EXPECT_EQ(captured->stderr_bytes, "two\n");

    // With both streams joined, the lines must come in the order in which the script wrote them,
    // and the separate error text stays empty.
    command.stderr_to = ErrorOutput::IntoStdout;
    const auto joined = run_command(command, 5);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->stdout_bytes, "one\ntwo\nthree\n");
    EXPECT_EQ(joined->stderr_bytes, "");

    command.stderr_to = ErrorOutput::Discard;
    EXPECT_EQ(run_command(command, 5)->stdout_bytes, "one\nthree\n");
}

TEST(Runner, FailureSaysWhetherTheToolStartedAndWhy)
{
    FakeTools fakes;
    fakes.remove("qlmanage");
    // ENOENT is the reason for the failed start: the name was looked up and no such program was
    // found.
    const auto absent = run_command(command_for("qlmanage"), 5);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind, RunFailure::Kind::NotStarted);
    EXPECT_EQ(absent.error().error, ENOENT);

    const auto not_executable = fakes.install("qlmanage", FakeToolSpec{});
    // This replaces all permission bits, so no execute bit is left and starting the file fails
    // with EACCES, even for root. The full path is passed below so that the result concerns this
    // very file.
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
    const auto refused = run_command(command_for(not_executable.string()), 5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RunFailure::Kind::NotStarted);
    EXPECT_EQ(refused.error().error, EACCES);

    fakes.install("qlmanage", FakeToolSpec{.hang = true});
    const auto hung = run_command(command_for("qlmanage"), 0);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().kind, RunFailure::Kind::TimedOut);
}

TEST(Runner, OutputOnlyOnStandardErrorIsEmptyNotNothing)
{
    FakeTools fakes;
    fakes.install("sysctl", FakeToolSpec{.stderr_text = "only errors\n"});
    // An empty string means that the tool ran well and printed nothing; nullopt would mean that it
    // failed.
    EXPECT_EQ(run_capture_ok(command_for("sysctl"), 5), "");
}

TEST(Runner, ArgumentsEnvironmentAndFolderReachTheChildUnchanged)
{
    FakeTools fakes;
    fakes.install("diskutil", FakeToolSpec{.stdout_text = "ok"});
    // These would be split, dropped or expanded if a shell came between the runner and the tool.
    // The empty argument must arrive as an argument of its own.
    Command command = command_for("diskutil", {"info", "", "two words", "$(touch pwned)", "-", "'\"\\"});
    // A variable set to nullopt is removed from the child's environment, not set to an empty
    // value.
    command.env = {{"LC_ALL", "fr_FR.UTF-8"}, {"BRISKLANE_PROBE", "set"}, {"HOME", std::nullopt}};
    command.working_dir = fakes.dir();

    ASSERT_EQ(run_capture_ok(command, 5), "ok");
    const auto calls = fakes.calls("diskutil");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, command.args);
    EXPECT_EQ(calls[0].env.at("LC_ALL"), "C");  // the caller's value is replaced
    EXPECT_EQ(calls[0].env.at("BRISKLANE_PROBE"), "set");
    EXPECT_FALSE(calls[0].env.contains("HOME"));
    // The folder is compared in canonical form, so a symbolic link in the temporary path makes no
    // difference.
    EXPECT_EQ(calls[0].working_dir, std::filesystem::canonical(fakes.dir()));
    // The child ran in this folder, so a command substitution carried out by a shell would have
    // left the file here.
    EXPECT_FALSE(std::filesystem::exists(fakes.dir() / "pwned"));
}

TEST(Runner, StandardInputIsTheNullDeviceUnlessBytesAreGiven)
{
    FakeTools fakes;
    fakes.install("pbcopy", FakeToolSpec{});
    Command command = command_for("pbcopy");
    ASSERT_TRUE(run_capture_ok(command, 5));  // would hang on an inherited terminal
    // Has no line end at the close, so an added one would show in the comparison.
    command.stdin_bytes = "line one\nline two";
    ASSERT_TRUE(run_capture_ok(command, 5));

    const auto calls = fakes.calls("pbcopy");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].stdin_bytes, "");
    EXPECT_EQ(calls[1].stdin_bytes, "line one\nline two");
}

TEST(Runner, ChildThatStopsReadingInputDoesNotBlockOrKillTheCaller)
{
    FakeTools fakes;
    fakes.install_script("pbcopy", "head -c 10 >/dev/null\necho done\n");
    Command command = command_for("pbcopy");
    // The child leaves after a few bytes, so the runner meets first a full pipe and then one
    // without a reader. Neither may hang it, end the process by SIGPIPE or spoil the output.
    command.stdin_bytes = std::string(4 * 1024 * 1024, 'x');  // far more than a pipe holds
    EXPECT_EQ(run_capture_ok(command, 10), "done\n");
}

TEST(Runner, LargeOutputArrivesCompleteAndInOrder)
{
    FakeTools fakes;
    std::string big(5 * 1024 * 1024, '\0');
    // The pattern repeats every 23 bytes, which does not divide a power of two. Losing a 4096-byte
    // block would shift the letters by 4096 % 23 = 2, so the loss cannot go unseen.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    fakes.install("system_profiler", FakeToolSpec{.stdout_text = big});
    const auto raw = run_with_timeout(command_for("system_profiler"), 20);
    ASSERT_TRUE(raw);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
    EXPECT_TRUE(raw->stdout_bytes == big) << "got " << raw->stdout_bytes.size() << " bytes";
}

TEST(Runner, InvalidUtf8BecomesReplacementCharacters)
{
    FakeTools fakes;
    // The literal is split because `b` is a hex digit and would join the escape before it. The
    // cut-off E2 82 at the end becomes one replacement character, not two.
    fakes.install("mdls", FakeToolSpec{.stdout_text = "a\xFF" "b\xE2\x82"});
    EXPECT_EQ(run_capture("mdls", {}, 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(run_capture_ok(command_for("mdls"), 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(run_with_timeout(command_for("mdls"), 5)->stdout_bytes, "a\xFF" "b\xE2\x82");  // raw stays raw
}

TEST(Runner, ExpiredLimitGivesNothingEvenAfterOutput)
{
    FakeTools fakes;
    // Prints without pause until killed: reading must not keep the runner from its limit.
    fakes.install_script("top", "exec /usr/bin/yes\n");
    EXPECT_FALSE(run_with_timeout(command_for("top"), 1));
    fakes.install("tmutil", FakeToolSpec{.stdout_text = "already printed\n", .hang = true});
    // A limit of 0 ends a child that has not finished by the first look.
    EXPECT_FALSE(run_with_timeout(command_for("tmutil"), 0));
    EXPECT_FALSE(run_capture("tmutil", {}, 0));
    EXPECT_FALSE(run_capture_ok(command_for("tmutil"), 0));
    // Killing a child is not enough: each timed-out call above must also have reaped it.
    EXPECT_FALSE(has_zombie_child());
}

TEST(Runner, ParallelCallsKeepTheirOwnOutput)
{
    FakeTools fakes;
    fakes.install_script("pmset", "echo \"$1\"\n");
    // Sized before the threads start, so each one writes only its own element and needs no lock.
    // The results are read after all joins.
    std::vector<std::optional<std::string>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = run_capture("pmset", {std::to_string(i)}, 10); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], std::to_string(i) + "\n");
}

// The one timing check: a descendant that inherits standard output must not hold the call past
// its limit. Bounds only, with a full second of slack for slow machines.
class RunnerDescendants : public testing::Test {
protected:
    // Uses the steady clock, so a change of the system time cannot distort the bounds.
    static double seconds_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    FakeTools fakes_;
};

TEST_F(RunnerDescendants, ChildThatEndsLeavingAHolderOfItsOutputReturnsItsOutput)
{
    const auto pid_file = fakes_.dir() / "holder.pid";
    // The background sleep inherits standard output and keeps the pipe open for 30 seconds, so the
    // runner cannot wait for end of file. `$!` is the pid of that sleep.
    fakes_.install_script("networksetup", "/bin/sleep 30 &\necho $! > '" + pid_file.string() + "'\necho listed\n");
    const std::size_t fds_before = open_descriptor_count();
    const std::uint32_t limit = 2;

    const auto start = std::chrono::steady_clock::now();
    const auto raw = run_with_timeout(command_for("networksetup"), limit);
    const double elapsed = seconds_since(start);

    const pid_t holder = read_pid(pid_file);
    // Stops here on 0, because kill() with pid 0 would signal the test's own process group.
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(process_alive(holder)) << "only a time-out ends what the child started";
    ::kill(holder, SIGKILL);
    // Comes after the kill on purpose: a failed ASSERT returns at once and would leave the sleep
    // running.
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->wait_status, 0);
    EXPECT_EQ(raw->stdout_bytes, "listed\n");
    EXPECT_LT(elapsed, limit + 1.0);
    EXPECT_EQ(open_descriptor_count(), fds_before);
    EXPECT_FALSE(has_zombie_child());
}

TEST_F(RunnerDescendants, TimeOutEndsTheChildAndEverythingItStarted)
{
    const auto pid_file = fakes_.dir() / "holder.pid";
    // `exec` turns the shell itself into a sleep, so both the direct child and its background
    // child outlive the limit and hold the output open.
    fakes_.install_script("networksetup",
                          "/bin/sleep 30 &\necho $! > '" + pid_file.string() + "'\necho partial\nexec /bin/sleep 30\n");
    const std::size_t fds_before = open_descriptor_count();
    const std::uint32_t limit = 1;

    const auto start = std::chrono::steady_clock::now();
    const auto raw = run_with_timeout(command_for("networksetup"), limit);
    const double elapsed = seconds_since(start);

    EXPECT_FALSE(raw);
    // The lower bound shows that the call used its full limit and did not fail early for another
    // reason.
    EXPECT_GE(elapsed, static_cast<double>(limit));
    EXPECT_LT(elapsed, limit + 1.0);
    const pid_t holder = read_pid(pid_file);
    ASSERT_GT(holder, 0);
    // The grandchild is not ours to wait for, so its end is watched through a pidfd. If it
    // survives, the test records the failure and kills it, so that nothing is left behind.
    if (!ends_within(holder, 5000)) {
        ADD_FAILURE() << "the grandchild survived the time-out";
        ::kill(holder, SIGKILL);
    }
    EXPECT_EQ(open_descriptor_count(), fds_before);
    EXPECT_FALSE(has_zombie_child());
}

}  // namespace
}  // namespace brisklane::core
