/*
 * Checks the shell lines that run with administrator rights, first as text and then by their
 * effect. The fixed lines are compared word for word with the tool table overridden, and building
 * a line must fail when a tool is absent or a path holds shell syntax. The ThrowawayRoot tests run
 * the install line in a shell against a scratch root and look at owners, modes, contents and
 * leftovers. The parameterised test runs the folder check alone against one prepared folder per
 * case. Tests that expect ownership by uid 0 or change it depend on running as root.
 */
#include "maintenance/admin_lines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "maintenance/helper_texts.h"
#include "platform/tool_table_testing.h"
#include "support/fake_home.h"
#include "helper_root.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedToolOverride;

// The fixed lines name the macOS tools; this machine may not have them, so the table is pointed
// at the macOS paths for the texts.
TEST(FixedAdminLines, NameOnlyFixedToolsAndWords)
{
    ScopedToolOverride dscacheutil("dscacheutil", "/usr/bin/dscacheutil");
    ScopedToolOverride killall("killall", "/usr/bin/killall");
    ScopedToolOverride purge("purge", "/usr/sbin/purge");
    ScopedToolOverride tmutil("tmutil", "/usr/bin/tmutil");
    ScopedToolOverride mdutil("mdutil", "/usr/bin/mdutil");
    ScopedToolOverride rm("rm", "/bin/rm");
    // The lines are built here, while the overrides above are in scope, so the overrides must stay
    // declared before this array. Each entry holds either a line or an error, which is why the
    // loop asserts success before reading the text.
    const std::pair<std::expected<AdminLine, std::string>, const char*> lines[] = {
        {AdminLine::flush_dns(), "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder"},
        {AdminLine::purge_memory(), "/usr/sbin/purge"},
        {AdminLine::flush_and_purge(), "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder; /usr/sbin/purge"},
        {AdminLine::clear_purgeable(), "/usr/bin/tmutil thinlocalsnapshots / 9999999999999 4"},
        {AdminLine::rebuild_spotlight(), "/usr/bin/mdutil -E /"},
        {AdminLine::remove_helper(helper_paths()),
            "/bin/rm -f /etc/sudoers.d/com_brisklane_maintenance /usr/local/sbin/brisklane-maintenance"},
    };
    for (const auto& [line, text] : lines) {
        ASSERT_TRUE(line) << line.error();
        EXPECT_EQ(line->text(), text);
    }
}

TEST(FixedAdminLines, AToolThisSystemLacksIsAnErrorNotAGuess)
{
    ScopedToolOverride absent("dscacheutil", "");
    auto line = AdminLine::flush_dns();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "dscacheutil is not available on this system");
}

TEST(FixedAdminLines, APathWithShellSyntaxIsNeverNamed)
{
    // The root is the prefix of the helper's paths, so one bad root spoils them. The first three
    // hold a space, a quote and a command substitution; the last has no shell syntax at all but
    // climbs with `..`, so a check for special characters alone would let it through.
    for (const char* root : {"/tmp/a b", "/tmp/a'b", "/tmp/$(id)", "/tmp/../etc"}) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(AdminLine::remove_helper(helper_paths(root)));
        EXPECT_FALSE(AdminLine::install_helper(helper_paths(root), "script", "rule"));
    }
}

TEST_F(ThrowawayRoot, InstallsBothFilesRootOwnedWithTheirModes)
{
    const auto run = run_shell(install_line());
    ASSERT_EQ(run.wait_status, 0) << run.stderr_bytes;
    struct stat script {};
    struct stat rule_file {};
    ASSERT_EQ(::stat(paths.helper_script.c_str(), &script), 0);
    ASSERT_EQ(::stat(paths.sudoers_rule.c_str(), &rule_file), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100755 becomes 0755. Comparing all twelve bits means an unexpected set-id bit fails
    // the test too.
    EXPECT_EQ(script.st_mode & 07777, 0755u);
    EXPECT_EQ(rule_file.st_mode & 07777, 0440u);
    EXPECT_EQ(script.st_uid, 0u);
    EXPECT_EQ(rule_file.st_uid, 0u);
    EXPECT_EQ(testing_support::read_text_file(paths.helper_script), write_maintenance_script());
    EXPECT_EQ(testing_support::read_text_file(paths.sudoers_rule), rule);
    // The staging names must be gone after a successful run, so the finished files are the only
    // copies left behind.
    EXPECT_FALSE(fs::exists(paths.helper_staging()));
    EXPECT_FALSE(fs::exists(paths.rule_staging()));

    // Installing again replaces both with the same content.
    EXPECT_EQ(run_shell(install_line()).wait_status, 0);
    EXPECT_EQ(testing_support::read_text_file(paths.sudoers_rule), rule);
}

TEST_F(ThrowawayRoot, AFailedHelperHalfInstallsNoRuleAndFails)
{
    // Writing the helper's staging file fails: a folder stands at its name.
    fs::create_directories(paths.helper_staging());
    const auto run = run_shell(install_line());
    EXPECT_NE(run.wait_status, 0);
    // The rule must depend on the helper having been installed: a sudoers rule without its helper
    // would grant rights to a path where nothing of ours stands.
    EXPECT_FALSE(fs::exists(paths.sudoers_rule)) << "a rule was installed for a helper that was not";
    EXPECT_FALSE(fs::exists(paths.rule_staging()));
}

// Whoever may rename a folder above the helper's may put another folder in its place, so each
// one, from the root down to /usr/local, must be root's before anything is made below it.
TEST_F(ThrowawayRoot, AUserOwnedFolderAboveTheHelperStopsTheLineBeforeAnythingIsMade)
{
    // Goes from the innermost folder up to the root. Each round hands one folder to the
    // unprivileged user and gives it back at the end, so exactly one folder is wrong at a time and
    // the message must name that one.
    for (const fs::path& folder : {paths.usr_local, root / "usr", root}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(::chown(folder.c_str(), testing_support::kUnprivilegedUid, testing_support::kUnprivilegedGid), 0);
        const auto run = run_shell(install_line());
        EXPECT_NE(run.wait_status, 0);
        EXPECT_NE(run.stderr_bytes.find("refusing-to-install-helper:" + folder.string() + "-is-not-root-owned-and-private"),
            std::string::npos) << run.stderr_bytes;
        // Nothing is cleaned up between rounds, so a helper folder made in one round would still
        // be found in the next. The refusal has to come before the first mkdir, not just before
        // the files are written.
        EXPECT_FALSE(fs::exists(paths.helper_dir)) << "a folder was made below a folder the user owns";
        EXPECT_FALSE(fs::exists(paths.sudoers_rule));
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }
}

// One state of the helper's folder and whether the check accepts it. `make` gets a path that does
// not exist yet, inside a fresh temporary folder.
struct FolderCase {
    const char* name;
    void (*make)(const fs::path& dir);  // makes `dir`
    bool passes;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// The mode given at creation is narrowed by the process's umask, so chmod sets 0755 exactly. Other
// cases start from this folder and change one property, which leaves that property as the sole
// reason for a refusal.
void private_folder(const fs::path& dir)
{
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
}

class HelperFolderCheck : public testing::TestWithParam<FolderCase> {};

TEST_P(HelperFolderCheck, PassesOnlyARootOwnedPrivateFolder)
{
    BRISKLANE_SKIP_UNLESS_ROOT("only root can make a root-owned folder to compare with");
    testing_support::TempDir base;
    const auto dir = base.path() / "sbin";
    GetParam().make(dir);
    auto check = helper_folder_check(dir);
    ASSERT_TRUE(check) << check.error();
    // The check is used as it would be in a longer line, as a guard before `&&`. The word on
    // standard output therefore shows whether a following command would have run, beyond what the
    // exit status says.
    const auto run = run_shell(*check + " && echo passed");
    if (GetParam().passes) {
        EXPECT_EQ(run.wait_status, 0) << run.stderr_bytes;
        EXPECT_EQ(run.stdout_bytes, "passed\n");
        return;
    }
    EXPECT_NE(run.wait_status, 0);
    EXPECT_EQ(run.stdout_bytes, "");
    // The whole of standard error is compared, so a refusal prints its one line and no stray
    // messages from the commands inside the check.
    EXPECT_EQ(run.stderr_bytes, "refusing-to-install-helper:" + dir.string() + "-is-not-root-owned-and-private\n");
}

INSTANTIATE_TEST_SUITE_P(Folders, HelperFolderCheck, testing::Values(
    FolderCase{"root_owned_private", private_folder, true},
    FolderCase{"symbolic_link", [](const fs::path& dir) {
        // The link's target is a folder that would pass by itself. A check that followed the link
        // would accept it, so this case fails unless the link itself is examined.
        private_folder(dir.parent_path() / "real");
        fs::create_directory_symlink(dir.parent_path() / "real", dir);
    }, false},
    FolderCase{"regular_file", [](const fs::path& dir) { std::ofstream(dir) << "x"; }, false},
    FolderCase{"group_writable", [](const fs::path& dir) { private_folder(dir); ::chmod(dir.c_str(), 0775); }, false},
    FolderCase{"world_writable", [](const fs::path& dir) { private_folder(dir); ::chmod(dir.c_str(), 0757); }, false},
    FolderCase{"owned_by_another_user", [](const fs::path& dir) {
        // Starts as an accepted folder with mode 0755, so after the chown below only the owner
        // differs from the passing case.
        private_folder(dir);
        (void)::chown(dir.c_str(), testing_support::kUnprivilegedUid, testing_support::kUnprivilegedGid);
    }, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::maintenance
