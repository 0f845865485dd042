/*
 * Checks installing, removing and reporting the `jvq` command-line link. Installing first tries
 * the system-wide folder directly, then asks for administrator rights through osascript, and after
 * a dismissed prompt links in the user's own ~/.local/bin. A link that does not lead to this
 * application's jvq-cli is left in place by both install and uninstall. The fixture builds the
 * application, system folder and home in a temporary folder; tests act as root for a writable
 * system folder and as the unprivileged user for a locked one.
 */
#include "maintenance/cli_link.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/fake_tools.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;

// The full text shown when the user's link folder is not on the search path. It is compared whole,
// so a change of wording in the program has to be made here as well.
const std::string kAdvice = "⚠ CLI installed at ~/.local/bin/jvq\n\n⚠ ~/.local/bin is NOT in your $PATH\n"
                            "Add this to ~/.zshrc (or ~/.bash_profile for bash):\nexport PATH=\"$HOME/.local/bin:$PATH\"\n\n"
                            "Then reload your shell: source ~/.zshrc";

// An application folder holding brisklane and jvq-cli, a system root whose usr/local/bin is
// root's, and a home folder, all below one temporary folder the unprivileged user may enter.
class CliLink : public testing::Test {
protected:
    CliLink()
    {
        fs::create_directories(app);
        std::ofstream(app / "brisklane") << "app";
        std::ofstream(app / "jvq-cli") << "cli";
        fs::create_directories(system_bin);
        ::chmod(system_bin.c_str(), 0755);
        fs::create_directories(home);
        testing_support::give_to_unprivileged_user(home);
        tools.install("osascript", {});
    }

    // Describes the scratch layout to the code under test. The default search path leaves out
    // ~/.local/bin, so a test that needs it there has to pass its own.
    CliLinkEnvironment environment(std::string search_path = "/usr/bin") const
    {
        return {system_bin / "jvq", home.string(), std::move(search_path), app / "brisklane"};
    }
    // Resolved because the links are expected to hold the real path; the temporary folder may
    // itself be reached through a symbolic link, and a plain comparison would then fail.
    fs::path tool() const { return fs::canonical(app / "jvq-cli"); }
    fs::path user_link() const { return home / ".local/bin/jvq"; }

    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    testing_support::TempDir base;
    fs::path app = base.path() / "Brisklane.app/Contents/MacOS";
    fs::path system_bin = base.path() / "root/usr/local/bin";
    fs::path home = base.path() / "home";
    testing_support::FakeTools tools;
};

TEST_F(CliLink, LinksSystemWideWhenTheFolderIsWritableAndThenKnowsItIsDone)
{
    auto linked = link_cli_tool(environment());
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(*linked, "✓ CLI installed at " + (system_bin / "jvq").string() + "\nUsage: jvq --help");
    EXPECT_EQ(fs::read_symlink(system_bin / "jvq"), tool());
    // The second call finds its own link and reports it as already installed, which makes
    // installing repeatable. The empty call list below covers both calls.
    EXPECT_EQ(link_cli_tool(environment()), "CLI already installed at " + (system_bin / "jvq").string());
    EXPECT_TRUE(tools.calls("osascript").empty());
}

// What stands at the system-wide link's place, and whether it is this application's own link,
// which install may replace and uninstall may remove, or someone else's, which both leave alone.
struct SlotCase {
    const char* name;
    void (*make)(const fs::path& link, const fs::path& base);
    bool ours;
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }
// Adds the parameter through WithParamInterface because CliLink already derives from
// testing::Test. TestWithParam would bring in that base a second time and make it ambiguous.
class CliLinkSlot : public CliLink, public testing::WithParamInterface<SlotCase> {};

TEST_P(CliLinkSlot, OnlyALinkToOurOwnJvqCliIsReplacedOrRemoved)
{
    const fs::path link = system_bin / "jvq";
    const auto other = base.path() / "Other.app/Contents/MacOS/jvq-cli";
    fs::create_directories(other.parent_path());
    std::ofstream(other) << "another installation's tool";
    GetParam().make(link, base.path());
    // Reads the text stored in the link without following it, so this works for the dangling case
    // too and can show later that the link was not rewritten.
    const auto before = fs::read_symlink(link);

    auto linked = link_cli_tool(environment());
    // Runs after the install attempt on the same slot. For our own link it removes what the
    // install kept or replaced; for another's link it must refuse on its own, whatever the install
    // did.
    const std::string removed = unlink_cli_tool(environment());
    if (GetParam().ours) {
        ASSERT_TRUE(linked) << linked.error();
        EXPECT_EQ(removed, "✓ Uninstalled from:\n  " + link.string());
        // symlink_status looks at the link itself. A plain exists() follows it and would miss a
        // link left behind with its target gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        return;
    }
    ASSERT_FALSE(linked) << *linked;
    EXPECT_EQ(linked.error(),
        link.string() + " is not a link to this Brisklane's jvq-cli, so it was left in place. Move it away, then try again.");
    EXPECT_EQ(removed, "✗ Failed to uninstall from:\n  " + link.string() + ": not a link to this Brisklane's jvq-cli, left in place");
    EXPECT_EQ(fs::read_symlink(link), before) << "someone else's link was changed";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(tools.calls("osascript").empty()) << "a prompt would delete it as root";
}

INSTANTIATE_TEST_SUITE_P(Slots, CliLinkSlot, testing::Values(
    SlotCase{"link_to_our_tool", [](const fs::path& link, const fs::path& base) {
        fs::create_symlink(fs::canonical(base / "Brisklane.app/Contents/MacOS/jvq-cli"), link);
    }, true},
    SlotCase{"relative_link_to_our_tool", [](const fs::path& link, const fs::path&) {
        // A relative target counts from the link's own folder: four steps up from
        // root/usr/local/bin reach the temporary folder that holds the application.
        fs::create_symlink("../../../../Brisklane.app/Contents/MacOS/jvq-cli", link);
    }, true},
    SlotCase{"link_through_a_linked_folder", [](const fs::path& link, const fs::path& base) {
        // The stored path differs from the application's path, yet both resolve to the same file.
        // Ownership must therefore be judged on resolved paths, not on the link's text.
        fs::create_directory_symlink(base / "Brisklane.app", base / "Current.app");
        fs::create_symlink(base / "Current.app/Contents/MacOS/jvq-cli", link);
    }, true},
    SlotCase{"link_to_another_installations_jvq_cli", [](const fs::path& link, const fs::path& base) {
        fs::create_symlink(base / "Other.app/Contents/MacOS/jvq-cli", link);
    }, false},
    SlotCase{"dangling_link_to_a_jvq_cli_elsewhere", [](const fs::path& link, const fs::path&) {
        // The target has the same ending as our tool but does not exist. A matching name is not
        // enough, and a link that cannot be resolved counts as someone else's.
        fs::create_symlink("/Volumes/Old/Brisklane.app/Contents/MacOS/jvq-cli", link);
    }, false}),
    [](const testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

TEST_F(CliLink, ALockedSystemFolderPromptsWithThePathsAsArguments)
{
    testing_support::run_as_unprivileged([&] {
        auto linked = link_cli_tool(environment());
        ASSERT_TRUE(linked) << linked.error();
        EXPECT_EQ(*linked, "✓ CLI installed at " + (system_bin / "jvq").string() + " (with elevated permissions)\nUsage: jvq --help");
        const auto calls = tools.calls("osascript");
        ASSERT_EQ(calls.size(), 1u);
        // The three paths follow the script as arguments: the link, the tool and the link's
        // folder. The script puts each through `quoted form of` before building the command, so a
        // space or quote in a path stays data and never becomes part of the script or the shell
        // line.
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-e", "on run argv", "-e", "set t to quoted form of (item 1 of argv)",
            "-e", "set c to quoted form of (item 2 of argv)", "-e", "set d to quoted form of (item 3 of argv)", "-e",
            "do shell script \"/bin/mkdir -p \" & d & \" && /bin/rm -f \" & t & \" && /bin/ln -s \" & c & \" \" & t with "
            "administrator privileges",
            "-e", "end run", (system_bin / "jvq").string(), tool().string(), system_bin.string()}));
    });
}

struct UserLinkCase {
    const char* name;
    const char* path_suffix;  // appended to HOME for the search path; nullptr: not on it
    bool advice;
};
void PrintTo(const UserLinkCase& c, std::ostream* os) { *os << c.name; }
class CliUserLink : public CliLink, public testing::WithParamInterface<UserLinkCase> {};

TEST_P(CliUserLink, ADismissedPromptLinksForTheUser)
{
    tools.install("osascript", {.stderr_text = "User canceled. (-128)", .exit_code = 1});
    const UserLinkCase& c = GetParam();
    // The suffix joins the home folder directly, giving `/usr/bin:` followed by home and
    // `/.local/bin`.
    const std::string search_path = c.path_suffix ? "/usr/bin:" + home.string() + c.path_suffix : "/usr/bin";
    testing_support::run_as_unprivileged([&] {
        auto linked = link_cli_tool(environment(search_path));
        ASSERT_TRUE(linked) << linked.error();
        EXPECT_EQ(*linked, c.advice ? kAdvice : "⚠ CLI installed at ~/.local/bin/jvq\nUsage: jvq --help");
        EXPECT_EQ(fs::read_symlink(user_link()), tool());
    });
}

// Search path entries are compared as text, so `/.local/bin/` with a final slash does not match
// and the advice is still shown.
INSTANTIATE_TEST_SUITE_P(SearchPaths, CliUserLink, testing::Values(
    UserLinkCase{"on_the_path", "/.local/bin", false},
    UserLinkCase{"trailing_slash_is_another_entry", "/.local/bin/", true},
    UserLinkCase{"not_on_the_path", nullptr, true}),
    [](const testing::TestParamInfo<UserLinkCase>& info) { return info.param.name; });

TEST_F(CliLink, UninstallRemovesWhatItCanAndSaysWhatItCouldNot)
{
    EXPECT_EQ(unlink_cli_tool(environment()), "CLI symlink not found");
    fs::create_symlink(tool(), system_bin / "jvq");
    fs::create_directories(user_link().parent_path());
    fs::create_symlink(tool(), user_link());
    // The folders and link just made belong to the account running the tests, not to the home's
    // owner. Removing a link needs write access to its folder, so without this the user's own link
    // could not be removed either.
    testing_support::give_to_unprivileged_user(home);
    testing_support::run_as_unprivileged([&] {
        // One failure does not stop the other removal: the user's link goes, the system-wide one
        // is reported with its reason, and the successes are listed first.
        EXPECT_EQ(unlink_cli_tool(environment()), "✓ Uninstalled from:\n  " + user_link().string()
                                                      + "\n✗ Failed to uninstall from:\n  " + (system_bin / "jvq").string()
                                                      + ": Permission denied (os error 13)");
    });
    // Run again with rights to the system folder, it finds just the system-wide link, which shows
    // that the earlier failure left it intact.
    EXPECT_EQ(unlink_cli_tool(environment()), "✓ Uninstalled from:\n  " + (system_bin / "jvq").string());
}

TEST_F(CliLink, StatusReadsTheSearchPathInProcess)
{
    EXPECT_FALSE(cli_on_path(environment("/usr/bin")));
    const auto bin = base.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "jvq") << "#!/bin/sh\n";
    // The two leading colons give empty entries, which the lookup has to get past to reach `bin`.
    // The file was made without execute permission, so a name match alone must not count.
    EXPECT_FALSE(cli_on_path(environment("::" + bin.string()))) << "a file that cannot run is not found";
    fs::permissions(bin / "jvq", fs::perms::owner_all);
    EXPECT_TRUE(cli_on_path(environment("::" + bin.string())));
    EXPECT_TRUE(local_bin_on_path(environment(home.string() + "/.local/bin:/usr/bin")));
    EXPECT_FALSE(is_app_translocated(environment()));

    CliLinkEnvironment translocated = environment();
    // macOS may run a quarantined application from a temporary randomised folder like this one. A
    // link into it would stop working once that folder went away, so installing is refused with an
    // explanation.
    translocated.executable = fs::path("/private/var/folders/xy/T/AppTranslocation/1/d/Brisklane.app/Contents/MacOS/brisklane");
    EXPECT_TRUE(is_app_translocated(translocated));
    auto refused = link_cli_tool(translocated);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("⚠ The app is running from a translocated path (likely ~/Downloads).\n"));
}

TEST_F(CliLink, AMissingToolIsNamed)
{
    // The tool is looked for beside the running executable, so removing it from the application's
    // folder is enough to make the install fail, and the error names the missing binary.
    fs::remove(app / "jvq-cli");
    auto linked = link_cli_tool(environment());
    ASSERT_FALSE(linked);
    EXPECT_TRUE(linked.error().starts_with("jvq-cli binary not found. ")) << linked.error();
}

}  // namespace
}  // namespace brisklane::maintenance
