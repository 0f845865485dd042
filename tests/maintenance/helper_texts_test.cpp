/*
 * Tests the two texts an installation puts in place, the sudoers rule and the maintenance script,
 * with real system tools as well as string comparison. The rule is compared byte for byte, handed
 * to visudo, and refused for names that sudoers syntax could read as more than one plain user. The
 * script is written to a temporary folder and run by sh to see how it turns arguments away. The
 * two are tied together: the digest expected in the rule is computed from the script text, so a
 * changed script changes the expected rule too.
 */
#include "maintenance/helper_texts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "maintenance/maintenance_helper.h"
#include "support/temp_dir.h"

namespace brisklane::maintenance {
namespace {

// The script's digest as coreutils' sha256sum computes it, an oracle independent of our code.
std::string sha256sum_of_script()
{
    testing_support::TempDir dir;
    const auto script = dir.path() / "script";
    std::ofstream(script) << write_maintenance_script();
    FILE* pipe = ::popen(("/usr/bin/sha256sum " + script.string()).c_str(), "r");
    // One byte more than the 64 hex digits of a SHA-256, zero-filled, so the text stays terminated
    // after fread has stored all 64. The file name that sha256sum prints after the digest is left
    // unread.
    char hex[65] = {};
    const bool read = pipe != nullptr && std::fread(hex, 1, 64, pipe) == 64;
    if (pipe != nullptr)
        ::pclose(pipe);
    // The failure text can't be mistaken for a digest, so the comparison in the rule test fails
    // and shows the cause.
    return read ? std::string(hex) : std::string("sha256sum failed");
}

// The rule as the system's sudo must read it, byte for byte, for an ordinary name: each command
// pinned to the script's digest, so a script changed after installation no longer matches.
TEST(SudoersRule, GrantsExactlyTheThreeHelperLinesForTheInstalledScript)
{
    auto rule = sudoers_rule_text("alice", helper_paths());
    ASSERT_TRUE(rule) << rule.error();
    const std::string pinned = "alice ALL=(root) NOPASSWD: sha256:" + sha256sum_of_script() + " /usr/local/sbin/brisklane-maintenance ";
    EXPECT_EQ(*rule,
        "# Brisklane — passwordless maintenance helper.\n"
        "# Installed so cleanups can flush DNS and purge memory without an\n"
        "# interactive password prompt — both for scheduled (headless) runs\n"
        "# and for interactive 1-Click Smart Care once you grant it. Scoped to\n"
        "# exactly the installed maintenance script for user 'alice', invoked\n"
        "# with one of three fixed single-token subcommands. Remove via the app\n"
        "# (Smart Care → Skip password prompts → Disable). You can inspect the\n"
        "# helper script at /usr/local/sbin/brisklane-maintenance and this file at /etc/sudoers.d/com_brisklane_maintenance.\n"
        + pinned + "flush\n" + pinned + "purge\n" + pinned + "all\n");
}

TEST(SudoersRule, VisudoAcceptsTheRuleForAnOrdinaryName)
{
    testing_support::TempDir tmp;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    for (const char* name : {"alice", "j.doe-2", "_svc"}) {
        auto rule = sudoers_rule_text(name, helper_paths());
        ASSERT_TRUE(rule) << name;
        auto checked = check_sudoers_rule(*rule);
        EXPECT_TRUE(checked) << name << ": " << checked.error();
    }
    unsetenv("TMPDIR");
}

class HostileUserName : public testing::TestWithParam<const char*> {};

TEST_P(HostileUserName, IsRefusedBeforeAnyRuleExists)
{
    // The name check and the rule builder are asserted separately: a builder that stopped
    // consulting the check would still be caught.
    EXPECT_FALSE(is_plain_user_name(GetParam()));
    auto rule = sudoers_rule_text(GetParam(), helper_paths());
    ASSERT_FALSE(rule);
    EXPECT_TRUE(rule.error().starts_with("Refusing to write a sudoers rule for the user name")) << rule.error();
}

// Each would widen the grant: a group, a netgroup, a list, a negation, a user id, two words, an
// escape, every user, an alias, an option-looking word, nothing.
INSTANTIATE_TEST_SUITE_P(Names, HostileUserName,
    testing::Values("%admin", "+staff", "alice,bob", "!root", "#0", "al ice", "dom\\user", "ALL", "ADMINS", "-x", "",
        "alice\nroot ALL=(ALL) ALL"));

struct HelperRun {
    int exit_code;
    std::string stderr_text;
};

// The argument is pasted into the shell command as it stands, so it brings its own leading space
// and quotes. An empty string runs the script with no argument at all.
HelperRun run_script(const std::filesystem::path& script, const std::string& argument)
{
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is dropped. The other way round, both would end in /dev/null.
    const std::string command = "/bin/sh " + script.string() + argument + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    const int status = ::pclose(pipe);
    // pclose answers a wait status, not an exit code: a script that exits with 2 yields 512, which
    // WEXITSTATUS turns back into 2.
    return {WEXITSTATUS(status), out};
}

TEST(HelperScript, RefusesAnythingButItsThreeVerbs)
{
    testing_support::TempDir dir;
    const auto script = dir.path() / "brisklane-maintenance";
    std::ofstream(script) << write_maintenance_script();
    // Parsing comes first because a shell can itself exit with 2 on a syntax error, the same code
    // the script uses for a refusal.
    ASSERT_EQ(std::system(("/bin/sh -n " + script.string()).c_str()), 0) << "the script does not parse";
    // No verb, an unknown one, a verb with a second command quoted into the same word, and a verb
    // in the wrong case.
    for (const char* argument : {"", " bogus", " 'flush; id'", " FLUSH"}) {
        SCOPED_TRACE(argument);
        const HelperRun run = run_script(script, argument);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.stderr_text, "usage: " + script.string() + " {flush|purge|all}\n");
    }
}

}  // namespace
}  // namespace brisklane::maintenance
