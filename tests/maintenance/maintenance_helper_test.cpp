#include "maintenance/maintenance_helper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base64.h"
#include "maintenance/helper_texts.h"
#include "platform/tool_table_testing.h"
#include "support/fake_tools.h"
#include "helper_root.h"
#include "support/temp_dir.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;

// What osascript reports when the user dismisses the password dialog: error -128 in the text, with
// the plain exit code 1.
const FakeToolSpec kCancelled{.stderr_text = "execution error: User canceled. (-128)\n", .exit_code = 1};

// A throwaway system root with sudo standing in as well.
class HelperTest : public testing::Test, protected HelperRoot {
protected:
    HelperTest() { tools.install("sudo", {}); }

    // Opening the stream truncates the file, so a second write replaces the content, and writing
    // "" leaves an existing but empty file.
    void write(const fs::path& path, std::string_view content) { std::ofstream(path) << content; }
    bool temp_folder_empty() const { return fs::is_empty(tmp.path()); }
};

// Linux has none of the tools the helper would run: nothing is checked, prompted or written.
TEST_F(HelperTest, ASystemWithoutTheTaskToolsGetsNoHelper)
{
    // Hides the path HelperRoot gave dscacheutil until the end of the test. The places of killall
    // and purge stay set, so one missing tool is enough for the refusal.
    const platform::testing::ScopedToolOverride absent("dscacheutil", "");
    auto outcome = install_maintenance_helper_files(paths);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
        "This system cannot flush the DNS cache or purge inactive memory, so there is no maintenance helper to install.");
    // The refusal has to come before the rule is even checked, not just before the prompt.
    EXPECT_TRUE(tools.calls("visudo").empty());
    EXPECT_EQ(prompts(), 0u);
    EXPECT_FALSE(fs::exists(paths.helper_script));
}

TEST_F(HelperTest, InstallChecksTheRuleThenPromptsOnceWithTheFilesAsBase64)
{
    // Kept beside the temporary folder, not inside it, because the test later expects that folder
    // to be empty.
    const auto mode_file = tmp.path().parent_path() / (tmp.path().filename().string() + ".mode");
    tools.install_script("visudo", "stat -c %a \"$2\" > '" + mode_file.string() + "'\n");
    auto outcome = install_maintenance_helper_files(paths);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, Privileged::Ran);

    const auto visudo = tools.calls("visudo");
    ASSERT_EQ(visudo.size(), 1u);
    // The recorded argv starts with the first argument, not the program name. With -c visudo only
    // checks, and -f makes it read the named file in place of the system's sudoers.
    EXPECT_EQ(visudo[0].argv[0], "-cf");
    EXPECT_TRUE(fs::path(visudo[0].argv[1]).filename().string().starts_with("brisklane_sudoers_check_"));
    EXPECT_EQ(fs::path(visudo[0].argv[1]).parent_path(), tmp.path());
    std::ifstream mode(mode_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mode), {}), "600\n") << "the check file is private";
    fs::remove(mode_file);
    EXPECT_TRUE(temp_folder_empty()) << "the check file was left behind";

    ASSERT_EQ(prompts(), 1u);
    const std::string script = tools.calls("osascript")[0].argv.at(1);
    // The single quote closes the shell's argument and the double quote closes the AppleScript
    // string around the command.
    EXPECT_TRUE(script.ends_with("'\" with administrator privileges")) << script;
    EXPECT_NE(script.find(core::base64_encode(*sudoers_rule_text("alice", paths))), std::string::npos);
    EXPECT_EQ(script.find("alice"), std::string::npos) << "the user name reached the shell as text";
}

// What `id` and `visudo` answer in one failing installation, and how the resulting error must
// begin.
struct InstallFailure {
    const char* name;
    FakeToolSpec id;
    FakeToolSpec visudo;
    const char* error_prefix;
};
// GoogleTest calls this to print the parameter; without it, a failure would show the struct's raw
// bytes instead of the case's name.
void PrintTo(const InstallFailure& c, std::ostream* os) { *os << c.name; }
class HelperInstallFailure : public HelperTest, public testing::WithParamInterface<InstallFailure> {};

TEST_P(HelperInstallFailure, StopsBeforeAnyPromptAndLeavesNoCheckFile)
{
    tools.install("id", GetParam().id);
    tools.install("visudo", GetParam().visudo);
    auto outcome = install_maintenance_helper_files(paths);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with(GetParam().error_prefix)) << outcome.error();
    EXPECT_EQ(prompts(), 0u);
    EXPECT_TRUE(temp_folder_empty());
}

// The cases follow the order of the steps: `id` fails, its output is a bare newline that leaves an
// empty name, the name is refused for the rule, and visudo rejects the finished rule with its own
// message passed on.
INSTANTIATE_TEST_SUITE_P(Steps, HelperInstallFailure, testing::Values(
    InstallFailure{"id_fails", {.exit_code = 1}, {}, "Could not resolve current user (id -un failed)"},
    InstallFailure{"id_prints_nothing", {.stdout_text = "\n"}, {}, "Current user name is empty"},
    InstallFailure{"hostile_user_name", {.stdout_text = "%admin\n"}, {}, "Refusing to write a sudoers rule for the user name"},
    InstallFailure{"visudo_rejects", {.stdout_text = "alice\n"}, {.stderr_text = ">>> syntax error near line 9 <<<\n", .exit_code = 1},
        "Generated sudoers rule failed validation: >>> syntax error near line 9 <<<"}),
    [](const testing::TestParamInfo<InstallFailure>& info) { return info.param.name; });

TEST_F(HelperTest, AMissingVisudoIsReportedAndLeavesNoCheckFile)
{
    // A visudo that can't be started gets a different message from one that runs and rejects the
    // rule.
    tools.remove("visudo");
    auto outcome = install_maintenance_helper_files(paths);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("Could not run visudo: ")) << outcome.error();
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(HelperTest, InstallWithThePromptDismissedIsCancelled)
{
    tools.install("osascript", kCancelled);
    auto outcome = install_maintenance_helper_files(paths);
    // A dismissed prompt is a successful result holding Cancelled, not an error, so callers must
    // look at the value as well.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Privileged::Cancelled);
}

TEST_F(HelperTest, RemovingNothingNeedsNoPromptAndRemovingHalfAHelperDoes)
{
    // With neither file present there is nothing to remove, and Ran is answered without a prompt.
    // A single leftover file is enough to need one.
    EXPECT_EQ(remove_maintenance_helper(paths), PrivilegedOutcome(Privileged::Ran));
    EXPECT_EQ(prompts(), 0u);
    write(paths.helper_script, "x");
    EXPECT_EQ(remove_maintenance_helper(paths), PrivilegedOutcome(Privileged::Ran));
    EXPECT_EQ(prompts(), 1u);
}

TEST_F(HelperTest, StatusNeedsBothFilesWithContent)
{
    // The files here belong to whoever runs the tests, so this uses the reading that doesn't
    // insist on root as owner, unlike maintenance_helper_status.
    EXPECT_FALSE(read_maintenance_helper_status(paths));
    write(paths.helper_script, "x");
    write(paths.sudoers_rule, "");
    EXPECT_FALSE(read_maintenance_helper_status(paths)) << "an empty rule grants nothing";
    write(paths.sudoers_rule, "rule\n");
    EXPECT_TRUE(read_maintenance_helper_status(paths));
    // Being current asks for more than being installed: "x" counts as content for the status but
    // differs from the script this build writes, which install_helper then supplies.
    EXPECT_FALSE(maintenance_helper_is_current(paths)) << "an old script would be replaced";
    install_helper();
    EXPECT_TRUE(maintenance_helper_is_current(paths));
}

// One run of the helper: the state before it, what sudo answers, and the expected number of sudo
// calls, prompts and the outcome.
struct RunCase {
    const char* name;
    bool script_installed;
    FakeToolSpec sudo;
    PromptPolicy policy;
    std::size_t sudo_runs;
    std::size_t prompts;
    PrivilegedOutcome outcome;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
class RunHelper : public HelperTest, public testing::WithParamInterface<RunCase> {};

TEST_P(RunHelper, PromptsAtMostOnceAndOnlyWhenSudoCannotRunIt)
{
    const RunCase& c = GetParam();
    // This writes the rule file too, even in the rule_missing case; there the missing grant is
    // played by sudo's demand for a password.
    if (c.script_installed)
        install_helper();
    tools.install("sudo", c.sudo);
    EXPECT_EQ(run_maintenance_helper(HelperVerb::Purge, AdminLine::purge_memory(), paths, c.policy), c.outcome);
    const auto sudo = tools.calls("sudo");
    ASSERT_EQ(sudo.size(), c.sudo_runs);
    if (!sudo.empty()) {
        // With -n sudo fails instead of asking for a password, which leaves the decision about
        // prompting to the caller's policy.
        EXPECT_EQ(sudo[0].argv, (std::vector<std::string>{"-n", paths.helper_script.string(), "purge"}));
    }
    EXPECT_EQ(prompts(), c.prompts);
}

// Only a missing script or sudo's demand for a password leads to the prompt, or to NotAsked where
// prompts are ruled out. In helper_failed sudo did run the helper, so its error is handed back
// after one sudo call and no prompt.
INSTANTIATE_TEST_SUITE_P(Cases, RunHelper, testing::Values(
    RunCase{"installed", true, {}, PromptPolicy::Allowed, 1, 0, Privileged::Ran},
    RunCase{"script_missing", false, {}, PromptPolicy::Allowed, 0, 1, Privileged::Ran},
    RunCase{"rule_missing", true, {.stderr_text = "sudo: a password is required\n", .exit_code = 1}, PromptPolicy::Allowed, 1, 1,
        Privileged::Ran},
    RunCase{"helper_failed", true, {.stderr_text = "purge: cannot allocate\n", .exit_code = 1}, PromptPolicy::Allowed, 1, 0,
        std::unexpected(std::string("Command failed under sudo: purge: cannot allocate"))},
    RunCase{"unattended_without_helper", false, {}, PromptPolicy::Never, 0, 0, Privileged::NotAsked},
    RunCase{"unattended_needing_a_password", true, {.stderr_text = "sudo: a password is required\n", .exit_code = 1},
        PromptPolicy::Never, 1, 0, Privileged::NotAsked}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::maintenance
