#include "monitor/process_standing.h"

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text_file;

// One process's files as the kernel writes them; `stat` is the whole line after the pid.
void write_process(const fs::path& proc, std::uint32_t pid, const std::string& stat, const std::string& cgroup,
                   const std::string& loginuid)
{
    const fs::path dir = proc / std::to_string(pid);
    write_text_file(dir / "stat", std::to_string(pid) + " " + stat + "\n");
    write_text_file(dir / "cgroup", cgroup);
    write_text_file(dir / "loginuid", loginuid);
}

// In the kernel's format, up to the rss field: kthreadd's line as a Debian machine shows it, the
// shell's written by hand.
const std::string kthreadd_stat = "(kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 3 0 0 20 0 1 0 28 0 0";
std::string shell_stat(std::uint32_t parent)
{
    return "(bash) S " + std::to_string(parent) + " 900 900 34816 910 4194560 1200 0 0 0 3 1 0 0 20 0 1 0 5210 9000000 1100";
}

TEST(ProcessStanding, ReadsTheKernelThreadFlagTheGroupAndTheLogin)
{
    const TempDir proc;
    write_process(proc.path(), 2, kthreadd_stat, "0::/\n", "4294967295");
    write_process(proc.path(), 812, shell_stat(700),
                  "12:pids:/system.slice/cron.service\n0::/system.slice/cron.service\n", "4294967295");
    write_process(proc.path(), 900, shell_stat(800), "0::/user.slice/user-1000.slice/session-2.scope\n", "1000");

    const ProcessStanding kernel = read_process_standing(proc.path(), 2);
    EXPECT_TRUE(kernel.kernel_thread);
    EXPECT_EQ(kernel.login_uid, std::nullopt) << "4294967295 is no login";
    const ProcessStanding service = read_process_standing(proc.path(), 812);
    EXPECT_FALSE(service.kernel_thread);
    EXPECT_EQ(service.cgroup, "/system.slice/cron.service");
    const ProcessStanding shell = read_process_standing(proc.path(), 900);
    EXPECT_EQ(shell.login_uid, 1000U);
    EXPECT_EQ(shell.cgroup, "/user.slice/user-1000.slice/session-2.scope");

    const ProcessStanding gone = read_process_standing(proc.path(), 4242);
    EXPECT_FALSE(gone.kernel_thread);
    EXPECT_EQ(gone.cgroup, std::nullopt);
    EXPECT_EQ(unified_cgroup("1:name=systemd:/init.scope\n"), std::nullopt) << "no unified hierarchy line";
}

TEST(QuitAskers, TheProcessesTheAppRunsUnderEndAtPidOne)
{
    const TempDir proc;
    write_process(proc.path(), 1000, shell_stat(900), "0::/\n", "1000");  // the app
    write_process(proc.path(), 900, shell_stat(800), "0::/\n", "1000");   // the login shell
    write_process(proc.path(), 800, shell_stat(1), "0::/\n", "1000");     // the terminal
    const QuitAsker asker = read_quit_asker(proc.path(), 1000, 1000);
    EXPECT_EQ(asker.ancestors, (std::vector<std::uint32_t>{900, 800}));
    EXPECT_EQ(asker.login_uid, 1000U);

    // A parent that cannot be read ends the chain; a loop in the files ends it too.
    write_process(proc.path(), 800, shell_stat(700), "0::/\n", "1000");
    EXPECT_EQ(read_quit_asker(proc.path(), 1000, 1000).ancestors, (std::vector<std::uint32_t>{900, 800, 700}));
    write_process(proc.path(), 700, shell_stat(900), "0::/\n", "1000");
    EXPECT_EQ(read_quit_asker(proc.path(), 1000, 1000).ancestors, (std::vector<std::uint32_t>{900, 800, 700}));
}

struct ServiceCase {
    const char* name;
    ProcessStanding process;
    std::optional<std::uint32_t> asker_login;
    bool service;
    std::uint32_t asker_uid = 0;
};
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }
class SystemServices : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(SystemServices, AreTheServiceManagersOrOutsideTheAskersLogin)
{
    const ServiceCase& c = GetParam();
    const QuitAsker asker{c.asker_uid, 1000, {}, c.asker_login};
    EXPECT_EQ(is_system_service(c.process, asker), c.service);
}

INSTANTIATE_TEST_SUITE_P(Standings, SystemServices, ::testing::Values(
    ServiceCase{"system_slice", {.cgroup = "/system.slice/ssh.service"}, std::nullopt, true},
    ServiceCase{"system_slice_in_a_login", {.cgroup = "/system.slice/ssh.service", .login_uid = 1000}, 1000, true},
    ServiceCase{"users_session", {.cgroup = "/user.slice/user-1000.slice/session-2.scope", .login_uid = 1000}, 1000, false},
    ServiceCase{"users_manager", {.cgroup = "/user.slice/user-1000.slice/user@1000.service/app.slice", .login_uid = 1000},
                1000, false},
    ServiceCase{"no_login_beside_a_login", {.cgroup = "/"}, 1000, true},
    ServiceCase{"another_login", {.cgroup = "/", .login_uid = 1001}, 1000, true},
    // Not root: the kernel already keeps other users' daemons out of reach, and the user's own
    // app without a recorded login stays the user's.
    ServiceCase{"users_own_app_without_a_login", {.cgroup = "/user.slice/user-1000.slice/user@1000.service/app.slice"},
                1000, false, 1000},
    ServiceCase{"system_slice_for_a_user", {.cgroup = "/system.slice/ssh.service"}, 1000, true, 1000},
    // A machine without logins (a container): nothing tells the services apart but their group.
    ServiceCase{"no_logins_anywhere", {.cgroup = "/init.scope"}, std::nullopt, false},
    ServiceCase{"slice_named_alike", {.cgroup = "/system.slice.d/x"}, std::nullopt, false}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisklane::monitor
