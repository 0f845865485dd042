// The real executable, started as a user would start it: argument errors, exit status, the
// colour switch on a terminal and through a pipe, and one cleanup end to end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/help_text.h"
#include "safety/history.h"
#include "support/fake_home.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;  // empty on a terminal, where both streams arrive in `out`
};

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

[[noreturn]] void exec_jvq(std::vector<std::string> arguments, std::vector<std::string> environment)
{
    arguments.insert(arguments.begin(), JVQ_EXECUTABLE);
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    ::execve(JVQ_EXECUTABLE, argv.data(), envp.data());
    ::_exit(127);
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads every open descriptor of `fds` to its end, into the matching text.
void drain(std::array<int, 2> fds, std::array<std::string*, 2> texts)
{
    std::array<char, 4096> buffer{};
    int open = 2;
    while (open > 0) {
        std::array<pollfd, 2> polled{{{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}}};
        if (::poll(polled.data(), 2, -1) < 0 && errno != EINTR)
            return;
        for (std::size_t i = 0; i < 2; ++i) {
            if (fds[i] < 0 || polled[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i], buffer.data(), buffer.size());
            if (n > 0) {
                texts[i]->append(buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[i]);
            fds[i] = -1;
            --open;
        }
    }
}

Finished run_piped(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        exec_jvq(arguments, environment);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Finished finished;
    drain({out_pipe[0], err_pipe[0]}, {&finished.out, &finished.err});
    finished.status = wait_for(pid);
    return finished;
}

Finished run_on_terminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        exec_jvq(arguments, environment);
    Finished finished;
    std::array<char, 4096> buffer{};
    // The terminal reports EIO once the child has closed its side.
    for (ssize_t n; (n = ::read(master, buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        finished.out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(master);
    finished.status = wait_for(pid);
    return finished;
}

// Standard output is a pipe nobody reads any more; standard error is discarded.
int run_with_closed_output(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return -2;
    ::close(out_pipe[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        exec_jvq(arguments, environment);
    }
    ::close(out_pipe[1]);
    return wait_for(pid);  // -1 when a signal ended it
}

class JvqProcess : public ::testing::Test {
protected:
    testing_support::FakeHome home;
    std::vector<std::string> environment{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
};

TEST_F(JvqProcess, NoArgumentsPrintsTheHelpAndSucceeds)
{
    const auto finished = run_piped({}, environment);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out, help_text());
    EXPECT_EQ(finished.err, "");
}

TEST_F(JvqProcess, ArgumentErrorGoesToStandardErrorWithTheHelpAfterIt)
{
    const auto finished = run_piped({"HELP"}, environment);
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.err, "Error: Unknown command: HELP\n\n");
    EXPECT_EQ(finished.out, help_text());
}

TEST_F(JvqProcess, PaintsOnATerminal)
{
    const auto finished = run_on_terminal({"HELP"}, environment);
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.out.find("\x1b[31mError:\x1b[0m Unknown command: HELP"), std::string::npos) << finished.out;
    EXPECT_NE(finished.out.find("\x1b[1mUSAGE\x1b[0m"), std::string::npos);
}

// An empty NO_COLOR still turns colour off, on standard error as well.
TEST_F(JvqProcess, EmptyNoColorTurnsColourOffOnATerminal)
{
    environment.push_back("NO_COLOR=");
    const auto finished = run_on_terminal({"HELP"}, environment);
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.out.find("Error: Unknown command: HELP"), std::string::npos) << finished.out;
    EXPECT_EQ(finished.out.find('\x1b'), std::string::npos);
}

// A reader that went away must not kill the tool (the default for SIGPIPE); the lost output
// still shows in the exit status.
TEST_F(JvqProcess, OutputNobodyReadsEndsWithStatusOne)
{
    EXPECT_EQ(run_with_closed_output({"help"}, environment), 1);
}

TEST_F(JvqProcess, RmMovesAHomeRelativePathToTheTrash)
{
    const auto file = home.write_sized("Downloads/old-installer.dmg", 8192);
    const auto finished = run_piped({"rm", "~/Downloads/old-installer.dmg"}, environment);
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.out, "Moving to Trash: 1 item(s)\n  trash " + file.string()
                                + "\n  Done — items moved to Trash (recoverable).\n");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(home.trash() / "old-installer.dmg"));
    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().cleanup_type, "cli_delete");
    EXPECT_EQ(sessions->front().status, "completed");
}

}  // namespace
}  // namespace brisklane::cli
