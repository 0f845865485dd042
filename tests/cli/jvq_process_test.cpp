// The real executable, started as a user would start it: argument errors, exit status, the
// colour switch on a terminal and through a pipe, and one cleanup end to end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/help_text.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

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

// Runs the tool in `working_folder` when one is given, else in the test's own.
Finished run_piped(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::optional<fs::path>& working_folder = std::nullopt)
{
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        if (working_folder && ::chdir(working_folder->c_str()) != 0)
            ::_exit(126);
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

// Pins the calling thread, and so the processes it starts, to its first allowed processor, as
// `taskset -c 0` pins a command; the mask before is restored at the end.
class OneProcessor {
public:
    OneProcessor()
    {
        saved_ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; saved_ok_ && cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        pinned_ = saved_ok_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    ~OneProcessor()
    {
        if (pinned_)
            ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    [[nodiscard]] bool pinned() const { return pinned_; }

private:
    cpu_set_t saved_{};
    bool saved_ok_ = false;
    bool pinned_ = false;
};

// The lines of `text` that do not start with `prefix`.
std::vector<std::string> lines_without(const std::string& text, std::string_view prefix)
{
    std::vector<std::string> others;
    for (std::string_view line : core::split_lines(text))
        if (!line.starts_with(prefix))
            others.emplace_back(line);
    return others;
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

// A name is bytes: files named in Latin-1 and in bytes that are no text at all are moved as they
// are, recorded exactly, and listed by History in the wire form the page sends back.
TEST_F(JvqProcess, DeleteMovesNamesThatAreNotUtf8AndHistoryListsThemExactly)
{
    const auto latin1 = home.write_text("Downloads/caf\xE9.txt", "caf\xE9 au lait");
    const auto binary = home.write_text("Downloads/bad\xFF\xFE", std::string("\0\xFF\xFE", 3));
    const auto finished = run_piped({"delete", latin1.string(), "~/Downloads/bad\xFF\xFE"}, environment);
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.out, "Moving to Trash: 2 item(s)\n  trash " + home.path().string() + "/Downloads/caf\\xE9.txt\n  trash "
                                + home.path().string() + "/Downloads/bad\\xFF\\xFE\n  Done — items moved to Trash (recoverable).\n");
    EXPECT_FALSE(fs::exists(latin1));
    EXPECT_FALSE(fs::exists(binary));
    EXPECT_EQ(testing_support::read_text_file(home.trash() / "caf\xE9.txt"), "caf\xE9 au lait");
    EXPECT_EQ(testing_support::read_text_file(home.trash() / "bad\xFF\xFE"), std::string("\0\xFF\xFE", 3));

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    const auto& files = sessions->front().deleted_files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].original_path, latin1.string());
    EXPECT_EQ(files[1].original_path, binary.string());
    const std::string reply = core::dump_compact(safety::history_json(*sessions));
    EXPECT_NE(reply.find(core::Json(core::wire_path(latin1.string())).dump()), std::string::npos) << reply;
    EXPECT_NE(reply.find(core::Json(core::wire_path(binary.string())).dump()), std::string::npos) << reply;
    const auto manifest = core::read_file(safety::session_file_path(sessions->front().session_id).value());
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(core::is_valid_utf8(*manifest));
    const auto read_back = safety::read_session_manifest(*manifest);
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_EQ(read_back->deleted_files[0].original_path, latin1.string());
    EXPECT_EQ(read_back->deleted_files[1].original_path, binary.string());
}

// On one processor the scan's pools fit what the process may use: a pool sized from the online
// processors asked oneTBB for workers the mask does not allow, and oneTBB said so on standard
// error ("TBB Warning: The number of workers is currently limited to 0…"). Only the scan's own
// progress lines may be there.
TEST_F(JvqProcess, DuplicatesOnOneProcessorWarnsOfNothing)
{
    const std::string words(70'000, 'w');
    home.write_text("Documents/a.txt", words);
    home.write_text("Documents/copy of a.txt", words);
    const OneProcessor one;
    ASSERT_TRUE(one.pinned());
    const auto finished = run_piped({"duplicates", "--path", "~/Documents"}, environment);
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_NE(finished.out.find("copy of a.txt"), std::string::npos) << finished.out;
    EXPECT_EQ(lines_without(finished.err, "[dup-scan] "), std::vector<std::string>{}) << finished.err;
}

// The protected folders an earlier build kept at the macOS place are the ones the tool reads: it
// moves the data folder to the XDG place before anything reads it, and leaves no ~/Library.
TEST_F(JvqProcess, ReadsTheDataFolderAnEarlierBuildLeftUnderLibrary)
{
    const testing_support::TempDir plain;
    const fs::path earlier = plain.path() / "Library/Application Support/com.brisklane.app";
    testing_support::write_text_file(earlier / "protected_paths.json", "{\"paths\": [\"/srv/taxes\"]}");
    const std::vector<std::string> linux_home{"HOME=" + plain.path().string(), "PATH=/usr/bin:/bin"};

    const auto listed = run_piped({"protect", "list"}, linux_home);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "  /srv/taxes\n");
    EXPECT_EQ(testing_support::read_text_file(plain.path() / ".local/share/brisklane/protected_paths.json"),
        "{\"paths\": [\"/srv/taxes\"]}");
    EXPECT_FALSE(fs::exists(plain.path() / "Library"));
}

// "~Docs" is the home folder's Docs from whatever folder the tool runs in; a later delete of a
// file inside it is refused.
TEST_F(JvqProcess, ProtectAddOfATildeNameProtectsTheHomesFolderFromAnyWorkingFolder)
{
    const auto tax = home.write_sized("Docs/tax.txt", 100);
    const fs::path elsewhere = home.make_dir("Projects/site");
    const auto added = run_piped({"protect", "add", "~Docs"}, environment, elsewhere);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "Protected: ~Docs\n");
    EXPECT_EQ(safety::load_protected_paths().value().paths, std::vector<std::string>{(home.path() / "Docs").string()});

    const auto deleted = run_piped({"delete", "~/Docs/tax.txt"}, environment, elsewhere);
    EXPECT_EQ(deleted.status, 1) << deleted.out;
    EXPECT_TRUE(deleted.err.starts_with("  Some items could not be moved: ")) << deleted.err;
    EXPECT_TRUE(fs::exists(tax)) << "a file in the protected folder went to the Trash";
}

}  // namespace
}  // namespace brisklane::cli
