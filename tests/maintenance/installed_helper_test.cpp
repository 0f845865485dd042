// The helper after its installation: what the status reports once someone other than root could
// change it, and what sudo still runs then. The installation is the real install line in a
// throwaway root, so the files have the owners and modes a real one leaves.
#include "maintenance/maintenance_helper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "helper_root.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/unprivileged.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;
using testing_support::kUnprivilegedGid;
using testing_support::kUnprivilegedUid;

const char* const kOwnershipAdvice = ". Make them root's and writable by root alone, then turn Skip password prompts off and on.";

// One way the helper's files or folders are left open after the installation; `spoil` makes it
// so and answers the path the status must name.
struct UnsafeCase {
    const char* name;
    fs::path (*spoil)(const HelperPaths& paths);
    const char* problem;
};
void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class InstalledHelper : public ThrowawayRoot, public testing::WithParamInterface<UnsafeCase> {};

TEST_P(InstalledHelper, StatusReportsWhatSomeoneButRootCouldChange)
{
    const auto installed = run_shell(install_line());
    ASSERT_EQ(installed.wait_status, 0) << installed.stderr_bytes;
    const auto before = maintenance_helper_status(paths);
    ASSERT_TRUE(before && *before) << (before ? "not installed" : before.error());

    const fs::path named = GetParam().spoil(paths);
    const auto status = maintenance_helper_status(paths);
    ASSERT_FALSE(status) << "an unsafe helper was reported as " << *status;
    EXPECT_EQ(status.error(), "The maintenance helper is not safe: " + named.string() + GetParam().problem + kOwnershipAdvice);
}

fs::path chmod_to(const fs::path& path, mode_t mode)
{
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chmod failed");
    return path;
}

fs::path give_away(const fs::path& path)
{
    if (::chown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid) != 0)
        throw std::runtime_error("chown failed");
    return path;
}

INSTANTIATE_TEST_SUITE_P(Spoiled, InstalledHelper, testing::Values(
    UnsafeCase{"helper_folder_made_writable", [](const HelperPaths& p) { return chmod_to(p.helper_dir, 0777); },
        " can be changed by its group or others"},
    UnsafeCase{"helper_folder_given_away", [](const HelperPaths& p) { return give_away(p.helper_dir); }, " is not owned by root"},
    UnsafeCase{"usr_made_group_writable", [](const HelperPaths& p) { return chmod_to(p.root / "usr", 0775); },
        " can be changed by its group or others"},
    UnsafeCase{"root_made_writable", [](const HelperPaths& p) { return chmod_to(p.root, 0757); },
        " can be changed by its group or others"},
    UnsafeCase{"script_given_away", [](const HelperPaths& p) { return give_away(p.helper_script); }, " is not owned by root"},
    UnsafeCase{"script_made_writable", [](const HelperPaths& p) { return chmod_to(p.helper_script, 0777); },
        " can be changed by its group or others"},
    UnsafeCase{"rule_made_writable", [](const HelperPaths& p) { return chmod_to(p.sudoers_rule, 0666); },
        " can be changed by its group or others"},
    UnsafeCase{"helper_folder_replaced_by_a_link", [](const HelperPaths& p) {
        const fs::path real = p.helper_dir.parent_path() / "sbin.real";
        fs::rename(p.helper_dir, real);
        fs::create_directory_symlink(real, p.helper_dir);
        return p.helper_dir;
    }, " is a symbolic link"}),
    [](const testing::TestParamInfo<UnsafeCase>& info) { return info.param.name; });

// Runs `sudo -n <helper> flush` as the unprivileged user the rule names, and checks whether sudo
// ran the helper or asked for a password it cannot get.
void sudo_flush_as_unprivileged(const HelperPaths& paths, bool expect_run)
{
    testing_support::run_as_unprivileged([&] {
        core::Command command;
        command.program = "/usr/bin/sudo";
        command.args = {"-n", paths.helper_script.string(), "flush"};
        command.stderr_to = core::ErrorOutput::Capture;
        const auto run = core::run_with_timeout(command, 60);
        ASSERT_TRUE(run);
        const bool refused = run->stderr_bytes.find("a password is required") != std::string::npos;
        EXPECT_EQ(refused, !expect_run) << run->stderr_bytes;
        if (expect_run) {  // the script itself ran, as root: this machine has no dscacheutil to flush with
            EXPECT_NE(run->stderr_bytes.find("dscacheutil"), std::string::npos) << run->stderr_bytes;
        }
    });
}

// The rule pins the script by its digest: a script replaced through a folder made writable after
// the installation is not run as root, whatever its path.
TEST_F(ThrowawayRoot, SudoRunsOnlyTheScriptThatWasInstalled)
{
    rule = *sudoers_rule_text("nobody", paths);
    const auto installed = run_shell(install_line());
    ASSERT_EQ(installed.wait_status, 0) << installed.stderr_bytes;
    // sudo reads its rules from /etc/sudoers; in this test process's own mount namespace, that is
    // the rule just installed.
    testing_support::ScopedMount sudoers(paths.sudoers_rule, "/etc/sudoers");
    BRISKLANE_SKIP_UNLESS_MOUNTED(sudoers.error() != 0, "a bind mount of the rule over /etc/sudoers");
    sudo_flush_as_unprivileged(paths, true);

    const fs::path mark = base.path() / "replacement-ran";
    ::chmod(paths.helper_dir.c_str(), 0777);
    testing_support::run_as_unprivileged([&] {
        const fs::path replacement = paths.helper_dir / "replacement";
        std::ofstream(replacement) << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
        fs::permissions(replacement, fs::perms(0755));
        fs::rename(replacement, paths.helper_script);
    });
    ASSERT_NE(testing_support::read_text_file(paths.helper_script), write_maintenance_script()) << "the script was not replaced";
    sudo_flush_as_unprivileged(paths, false);
    EXPECT_FALSE(fs::exists(mark)) << "sudo ran a replaced helper as root";
    EXPECT_FALSE(maintenance_helper_status(paths)) << "the writable folder went unreported";
}

}  // namespace
}  // namespace brisklane::maintenance
