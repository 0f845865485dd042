#include "monitor/process_control.h"
#include "monitor/processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "support/fake_tools.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

extern char** environ;

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;

// A process of the test's own: a copy of sleep under a chosen file name, which Linux takes as
// the process name. Killed and reaped at the end unless the test reaped it.
class SleepingChild {
public:
    // `argv0` empty: the program's path, as a shell passes it.
    SleepingChild(const fs::path& dir, const std::string& name, std::string argv0 = {})
    {
        const fs::path program = dir / name;
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        std::string path = program.string();
        if (argv0.empty())
            argv0 = path;
        std::string seconds = "300";
        char* argv[] = {argv0.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("could not start " + path);
        // ps must see the new name and arguments, not the test's, before the test asks for them:
        // the kernel sets the name before the arguments during the exec.
        for (int i = 0; i < 500 && (comm() != name.substr(0, 15) || first_argument() != argv0); ++i)
            ::usleep(2000);
    }
    ~SleepingChild()
    {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            (void)wait_status();
        }
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    int wait_status()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    bool running() const
    {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    std::string comm() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::string first_argument() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline");
        std::string argument;
        std::getline(in, argument, '\0');
        return argument;
    }

    pid_t pid_ = 0;
    bool reaped_ = false;
};

std::uint32_t own_uid() { return static_cast<std::uint32_t>(::getuid()); }
std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }
// The test process as the asker, without the processes it runs under or a login.
QuitAsker test_asker() { return QuitAsker{own_uid(), own_pid(), {}, std::nullopt}; }

TEST(QuitProcess, EndsAProcessOfTheTestsOwnWithTheTerminateSignal)
{
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), "blquitfixture");
    auto opener = make_system_process_opener();
    auto quit = quit_own_process(child.pid(), "blquitfixture", *opener, this_process_asker());
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->message, "Asked blquitfixture to quit.");
    const int status = child.wait_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(QuitProcess, ANameThatDiffersEvenInCaseIsRefusedAndNothingIsSignalled)
{
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), "blquitfixture");
    auto opener = make_system_process_opener();
    for (const char* name : {"BLQuitFixture", "other"}) {
        auto quit = quit_own_process(child.pid(), name, *opener, this_process_asker());
        ASSERT_FALSE(quit);
        EXPECT_EQ(quit.error(), "The app changed since the list was loaded. Refresh and try again.");
    }
    EXPECT_TRUE(child.running());
}

TEST(QuitProcess, AnotherUsersProcessIsRefused)
{
    BRISKLANE_SKIP_UNLESS_ROOT("needs a process of another user; as root the test's own child is one for nobody");
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), "blquitfixture");
    const auto pid = child.pid();
    testing_support::run_as_unprivileged([pid] {
        auto opener = make_system_process_opener();
        auto quit = quit_own_process(pid, "blquitfixture", *opener, this_process_asker());
        ASSERT_FALSE(quit);
        EXPECT_EQ(quit.error(), "Only your own apps can be quit from here.");
    });
    EXPECT_TRUE(child.running());
}

TEST(QuitProcess, IdentifiersThatAreNeverQuitDoNotRunPs)
{
    FakeTools tools;
    tools.install("ps", {.stdout_text = std::to_string(own_uid()) + " victim\n"});
    auto opener = make_system_process_opener();
    QuitAsker asker = test_asker();
    asker.ancestors = {4242, 77};  // the shell that started the app, and what started that
    for (std::uint32_t pid : {0u, 1u, own_pid(), 4242u, 77u}) {
        auto quit = quit_own_process(pid, "victim", *opener, asker);
        ASSERT_FALSE(quit);
        EXPECT_EQ(quit.error(), "That process can't be quit.");
    }
    EXPECT_TRUE(tools.calls("ps").empty());
    // 2^32 - 1 must never turn into the pid_t -1, which kill reads as every process of the user.
    auto huge = quit_own_process(4294967295u, "victim", *opener, test_asker());
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "The app changed since the list was loaded. Refresh and try again.");
}

// A held process whose identifier passes to another process while the checks run.
class ReusedTarget final : public ProcessTarget {
public:
    explicit ReusedTarget(int& signals) : signals_(signals) {}
    std::optional<std::uint64_t> start_time() override { return ++reads_ == 1 ? 1000 : 2000; }
    bool running() override { return true; }
    bool terminate() override
    {
        ++signals_;
        return true;
    }
    ProcessStanding standing() override { return {}; }

private:
    int reads_ = 0;
    int& signals_;
};

class FakeOpener final : public ProcessOpener {
public:
    std::function<std::unique_ptr<ProcessTarget>()> make;
    std::unique_ptr<ProcessTarget> open(std::int32_t) override { return make ? make() : nullptr; }
};

TEST(QuitProcess, AStartTimeThatChangedBetweenCheckAndSignalIsRefused)
{
    FakeTools tools;
    tools.install("ps", {.stdout_text = "  " + std::to_string(own_uid()) + " /Applications/Notes.app/Contents/MacOS/Notes\n"});
    int signals = 0;
    FakeOpener opener;
    opener.make = [&] { return std::make_unique<ReusedTarget>(signals); };
    auto quit = quit_own_process(4242, "Notes", opener, test_asker());
    ASSERT_FALSE(quit);
    EXPECT_EQ(quit.error(), "The app changed since the list was loaded. Refresh and try again.");
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(tools.calls("ps").at(0).argv, (std::vector<std::string>{"-o", "uid=,comm=", "-p", "4242"}));
}

struct RefusalCase {
    const char* name;
    std::string ps_output;  // "@" stands for the test's own user id, "#" for another one
    bool opens;
    const char* requested;
    const char* message;
    ProcessStanding standing{};
    std::optional<std::uint32_t> asker_login{};
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class QuitRefusals : public testing::TestWithParam<RefusalCase> {};

// A held process that stays what it was; its signal fails, so a case that passes every check
// ends in "Couldn't quit".
class FixedTarget final : public ProcessTarget {
public:
    explicit FixedTarget(ProcessStanding standing) : standing_(std::move(standing)) {}
    std::optional<std::uint64_t> start_time() override { return 7; }
    bool running() override { return true; }
    bool terminate() override { return false; }
    ProcessStanding standing() override { return standing_; }

private:
    ProcessStanding standing_;
};

TEST_P(QuitRefusals, EachCheckHasItsMessage)
{
    const RefusalCase& c = GetParam();
    std::string output = c.ps_output;
    if (auto at = output.find('@'); at != std::string::npos)
        output.replace(at, 1, std::to_string(own_uid()));
    if (auto other = output.find('#'); other != std::string::npos)
        output.replace(other, 1, std::to_string(own_uid() + 1));
    FakeTools tools;
    tools.install("ps", {.stdout_text = output});
    FakeOpener opener;
    if (c.opens)
        opener.make = [&] { return std::make_unique<FixedTarget>(c.standing); };
    QuitAsker asker = test_asker();
    asker.login_uid = c.asker_login;
    auto quit = quit_own_process(4242, c.requested, opener, asker);
    ASSERT_FALSE(quit);
    EXPECT_EQ(quit.error(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Checks, QuitRefusals, testing::Values(
    RefusalCase{"gone_before_it_was_held", "@ editor\n", false, "editor", "That process has already exited."},
    RefusalCase{"ps_printed_nothing", "", true, "editor", "That process has already exited."},
    RefusalCase{"owner_not_a_number", "root editor\n", true, "editor", "That process has already exited."},
    RefusalCase{"another_user", "# editor\n", true, "editor", "Only your own apps can be quit from here."},
    RefusalCase{"system_process", "@ Brisklane\n", true, "Brisklane", "Brisklane is a system process and can't be quit."},
    RefusalCase{"system_name_checked_before_the_name", "@ brisklane\n", true, "editor",
                "brisklane is a system process and can't be quit."},
    RefusalCase{"kernel_thread", "@ rcu_gp\n", true, "rcu_gp", "rcu_gp is a system process and can't be quit.",
                {.kernel_thread = true}},
    RefusalCase{"system_service", "@ cron\n", true, "cron", "cron is a system process and can't be quit.",
                {.cgroup = "/system.slice/cron.service"}},
    RefusalCase{"started_outside_the_askers_login", "@ cupsd\n", true, "cupsd", "cupsd is a system process and can't be quit.",
                {.cgroup = "/", .login_uid = std::nullopt}, 1000},
    RefusalCase{"in_the_askers_login", "@ editor\n", true, "editor", "Couldn't quit editor.",
                {.cgroup = "/user.slice/user-1000.slice/session-2.scope", .login_uid = 1000}, 1000},
    RefusalCase{"signal_fails", "@ editor\n", true, "editor", "Couldn't quit editor."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A copy of sleep named like a process the desktop session lives on; run as the test's own
// user, so only the name can keep it from being signalled.
struct SessionNameCase {
    const char* file_name;  // what the kernel names the process (its first 15 bytes)
    const char* listed;     // the name the list shows
};
void PrintTo(const SessionNameCase& c, std::ostream* os) { *os << c.file_name; }
class SessionProcesses : public testing::TestWithParam<SessionNameCase> {};

TEST_P(SessionProcesses, AreNotSignalled)
{
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), GetParam().file_name);
    auto opener = make_system_process_opener();
    auto quit = quit_own_process(child.pid(), GetParam().listed, *opener, this_process_asker());
    ASSERT_FALSE(quit) << quit->message;
    EXPECT_EQ(quit.error(), std::string(GetParam().listed) + " is a system process and can't be quit.");
    EXPECT_TRUE(child.running());
}

INSTANTIATE_TEST_SUITE_P(Names, SessionProcesses, testing::Values(
    SessionNameCase{"systemd", "systemd"}, SessionNameCase{"dbus-daemon", "dbus-daemon"},
    SessionNameCase{"gnome-shell", "gnome-shell"}, SessionNameCase{"Xwayland", "Xwayland"},
    SessionNameCase{"gnome-session-binary", "gnome-session-binary"}, SessionNameCase{"kwin_wayland", "kwin_wayland"},
    // the session's sound, keyring, portals, accessibility bus and input method
    SessionNameCase{"pipewire", "pipewire"}, SessionNameCase{"pipewire-pulse", "pipewire-pulse"},
    SessionNameCase{"wireplumber", "wireplumber"}, SessionNameCase{"pulseaudio", "pulseaudio"},
    SessionNameCase{"gnome-keyring-daemon", "gnome-keyring-daemon"}, SessionNameCase{"xdg-desktop-portal", "xdg-desktop-portal"},
    SessionNameCase{"at-spi-bus-launcher", "at-spi-bus-launcher"}, SessionNameCase{"ibus-daemon", "ibus-daemon"}),
    [](const testing::TestParamInfo<SessionNameCase>& info) {
        std::string name = info.param.file_name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

std::string comm_of(std::uint32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string line;
    std::getline(in, line);
    return line;
}

// The shell that started the app (here a child of the test, which starts the asker) is never
// signalled: ending it would end the app with it.
TEST(QuitProcess, TheProcessesTheAppRunsUnderAreNotSignalled)
{
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        const pid_t app = ::fork();
        if (app == 0) {
            const auto parent = static_cast<std::uint32_t>(::getppid());
            auto opener = make_system_process_opener();
            auto quit = quit_own_process(parent, comm_of(parent), *opener, this_process_asker());
            ::_exit(!quit && quit.error() == "That process can't be quit." ? 0 : 1);
        }
        int status = 0;
        ::waitpid(app, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the app's shell got signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the quit was not refused as it should be";
}

// Run as root every daemon belongs to root too; one no login started must still be refused
// when the app came from a login.
TEST(QuitProcess, AProcessOutsideTheAskersLoginIsNotSignalled)
{
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), "blquitfixture");
    QuitAsker asker = this_process_asker();
    asker.login_uid = read_process_standing("/proc", child.pid()).login_uid.value_or(1000) + 1;
    auto opener = make_system_process_opener();
    auto quit = quit_own_process(child.pid(), "blquitfixture", *opener, asker);
    ASSERT_FALSE(quit) << quit->message;
    EXPECT_EQ(quit.error(), "blquitfixture is a system process and can't be quit.");
    EXPECT_TRUE(child.running());
}

// What the process reused by the test's pid namespace reports: whether it got the terminate
// signal (held pending, so it cannot be missed) once its parent asks.
enum NamespaceOutcome : int {
    signal_kept_from_the_newcomer = 0,
    newcomer_signalled = 10,
    terminate_claimed_success = 11,
    no_namespace = 20,
    no_reuse = 21,
    could_not_hold = 22,
};

// Pid 1 of a fresh pid namespace: holds a child, lets it end, makes the next child take the
// same identifier (the namespace's last-pid counter is ours alone) and terminates the held one.
int reuse_an_identifier_in_this_namespace()
{
    const pid_t first = ::fork();
    if (first == 0) {
        ::pause();
        ::_exit(0);
    }
    auto opener = make_system_process_opener();
    auto target = opener->open(first);
    if (!target)
        return could_not_hold;
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    const int counter = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    const std::string previous = std::to_string(first - 1);
    if (counter < 0 || ::write(counter, previous.data(), previous.size()) < 0)
        return no_reuse;
    ::close(counter);
    int ask[2];
    if (::pipe(ask) != 0)
        return no_reuse;
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &terminate, nullptr);  // inherited: the newcomer holds SIGTERM pending
    const pid_t second = ::fork();
    if (second == 0) {
        char byte = 0;
        while (::read(ask[0], &byte, 1) < 0 && errno == EINTR) {
        }
        sigset_t pending;
        ::sigpending(&pending);
        ::_exit(sigismember(&pending, SIGTERM) ? newcomer_signalled : signal_kept_from_the_newcomer);
    }
    if (second != first) {
        ::kill(second, SIGKILL);
        return no_reuse;
    }
    const bool claimed = target->terminate();
    const char go = 1;
    (void)::write(ask[1], &go, 1);
    int status = 0;
    ::waitpid(second, &status, 0);
    const int verdict = WIFEXITED(status) ? WEXITSTATUS(status) : no_reuse;
    return verdict == signal_kept_from_the_newcomer && claimed ? terminate_claimed_success : verdict;
}

TEST(QuitProcess, TheSignalNeverReachesTheNextProcessUnderTheSameIdentifier)
{
    const pid_t outer = ::fork();
    ASSERT_GE(outer, 0);
    if (outer == 0) {
        // Root may make a pid namespace; anyone else makes a user namespace to own it.
        const int flags = ::geteuid() == 0 ? CLONE_NEWPID : CLONE_NEWUSER | CLONE_NEWPID;
        if (::unshare(flags) != 0)
            ::_exit(no_namespace);
        const pid_t init = ::fork();
        if (init == 0)
            ::_exit(reuse_an_identifier_in_this_namespace());
        int status = 0;
        ::waitpid(init, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : no_reuse);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(outer, &status, 0), outer);
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    if (outcome == no_namespace)
        BRISKLANE_SKIP_OR_FAIL("this machine gives the test no pid namespace of its own");
    EXPECT_EQ(outcome, signal_kept_from_the_newcomer)
        << "10: the newcomer got SIGTERM; 11: terminate claimed success; 20: no namespace; 21: no reuse; 22: not held";
}

// The kernel keeps the first 15 bytes of a name: a longer name that only begins with them is
// another program's, and must not reach this one.
TEST(QuitProcess, ALongNameIsComparedWhole)
{
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), "averyveryverylongname");
    auto opener = make_system_process_opener();
    for (const char* other : {"averyveryverylongnameXYZ", "averyveryverylo"}) {
        auto quit = quit_own_process(child.pid(), other, *opener, this_process_asker());
        ASSERT_FALSE(quit) << other << ": " << quit->message;
        EXPECT_EQ(quit.error(), "The app changed since the list was loaded. Refresh and try again.");
    }
    ASSERT_TRUE(child.running());
    auto quit = quit_own_process(child.pid(), "averyveryverylongname", *opener, this_process_asker());
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->message, "Asked averyveryverylongname to quit.");
    const int status = child.wait_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

struct FullNameCase {
    const char* name;
    const char* file_name;  // of the program copy
    const char* argv0;      // nullptr: its path
    const char* full;
};
void PrintTo(const FullNameCase& c, std::ostream* os) { *os << c.name; }
class FullProcessName : public testing::TestWithParam<FullNameCase> {};

TEST_P(FullProcessName, CompletesWhatTheKernelCut)
{
    const FullNameCase& c = GetParam();
    testing_support::TempDir dir;
    SleepingChild child(dir.path(), c.file_name, c.argv0 ? c.argv0 : "");
    const std::string comm = std::string(c.file_name).substr(0, 15);
    EXPECT_EQ(full_process_name("/proc", child.pid(), comm), c.full);
}

INSTANTIATE_TEST_SUITE_P(Names, FullProcessName, testing::Values(
    FullNameCase{"short_name_as_it_is", "blquitfixture", nullptr, "blquitfixture"},
    FullNameCase{"from_the_first_argument", "copilot-language-server", nullptr, "copilot-language-server"},
    FullNameCase{"from_the_executable", "copilot-language-server", "node", "copilot-language-server"},
    FullNameCase{"first_argument_that_completes_it", "copilot-language-server", "copilot-language-server-v2",
                 "copilot-language-server-v2"}),
    [](const testing::TestParamInfo<FullNameCase>& info) { return info.param.name; });

TEST(ProcessDetailsLine, FieldsAndNamesWithBlanks)
{
    const auto d = parse_ps_detail_line(9, "  812  01:02:03   0:04.50 Google   Chrome Helper");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->parent_pid, 812u);
    EXPECT_EQ(d->elapsed, "01:02:03");
    EXPECT_EQ(d->cpu_time, "0:04.50");
    EXPECT_EQ(d->name, "Google Chrome Helper");
    EXPECT_FALSE(parse_ps_detail_line(9, "x 01:02 0:01 name"));
    EXPECT_FALSE(parse_ps_detail_line(9, "1 01:02 0:01"));
    EXPECT_FALSE(parse_ps_detail_line(9, ""));
}

TEST(LsofNames, EmptyOnSuccessNullOnFailure)
{
    FakeTools tools;
    tools.install("lsof", {.stdout_text = "p42\nfcwd\nn/home/user\nn\nf3\nn/tmp/log.txt\n"});
    EXPECT_EQ(lsof_names({"-F", "n"}), (std::vector<std::string>{"/home/user", "/tmp/log.txt"}));
    tools.install("lsof", {.stdout_text = "p42\n"});
    EXPECT_EQ(lsof_names({"-F", "n"}), std::vector<std::string>{});
    tools.install("lsof", {.stdout_text = "n/tmp/x\n", .exit_code = 1});
    EXPECT_EQ(lsof_names({"-F", "n"}), std::nullopt);
}

// A small program (sleep) that holds an open file and a listening loopback socket. It is not a
// forked copy of the test: that maps a couple of hundred libraries, and the listing of open
// names stops at its cap before reaching the file.
class HoldingChild {
public:
    HoldingChild(const fs::path& file)
    {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("could not prepare the child's file and socket");
        port_ = ntohs(address.sin_port);
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0)
            throw std::runtime_error("could not make the start pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::fcntl(fd, F_SETFD, 0);
            ::fcntl(listener, F_SETFD, 0);
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fd);
        ::close(listener);
        // The pipe's write end closes with the exec, so the program is in place once it reads empty.
        ::close(started[1]);
        char byte = 0;
        while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(started[0]);
    }
    ~HoldingChild()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
};

TEST(ProcessDetailsOfAChild, CommandLineOpenFileAndPortThroughTheRealTools)
{
    testing_support::TempDir dir;
    const fs::path file = dir.path() / "held-open.log";
    HoldingChild child(file);
    auto details = read_process_details(child.pid(), "sleep");
    ASSERT_TRUE(details) << details.error();
    EXPECT_EQ(details->parent_pid, own_pid());
    ASSERT_TRUE(details->command_line);
    EXPECT_NE(details->command_line->find("sleep 600"), std::string::npos) << *details->command_line;
    ASSERT_TRUE(details->open_files);
    EXPECT_NE(std::ranges::find(*details->open_files, file.string()), details->open_files->end());
    ASSERT_TRUE(details->ports);
    EXPECT_NE(std::ranges::find(*details->ports, "127.0.0.1:" + std::to_string(child.port())), details->ports->end());
    EXPECT_EQ(details->signature, std::nullopt) << "no code signatures here";

    auto wrong = read_process_details(child.pid(), "someone-else");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "This process changed or has already exited.");
    EXPECT_EQ(read_process_details(0, "x").error(), "Process details are unavailable.");
}

TEST(ProcessDetailsOfAChild, AProcessWhoseParentChangesDuringTheReadingIsNotDescribed)
{
    // The described process is a shell's background sleep; the test takes over orphans, so
    // when the shell dies during the reading the sleep's parent becomes the test itself.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string sh = "/bin/sh", flag = "-c", script = "sleep 300 & echo $!; wait";
    char* argv[] = {sh.data(), flag.data(), script.data(), nullptr};
    pid_t shell = 0;
    ASSERT_EQ(::posix_spawn(&shell, sh.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char text[32] = {};
    ASSERT_GT(::read(out[0], text, sizeof text - 1), 0);
    ::close(out[0]);
    const pid_t sleeper = static_cast<pid_t>(std::stol(text));

    FakeTools tools;
    // Both lsof runs see the sleep; only the first finds the shell still its parent.
    tools.install_script("lsof", "parent=$(ps -o ppid= -p \"$5\"); [ \"$parent\" -eq " + std::to_string(::getpid())
        + " ] || kill -9 \"$parent\"; echo n/tmp/x\n");
    auto details = read_process_details(static_cast<std::uint32_t>(sleeper), "sleep");
    ::kill(sleeper, SIGKILL);
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    ::waitpid(sleeper, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error(), "This process changed or has already exited.");
}

}  // namespace
}  // namespace brisklane::monitor
