/*
 * Checks how starting at login is switched on and off, and how the answer to the
 * keep-in-background question is carried out. The file tests work inside a FakeHome and pass its
 * folders in through ProcessPaths, whose kind selects a launch agent plist or an autostart desktop
 * entry. set_login_item writes or removes that file and updates the caller's BackgroundFlags, and
 * login_item_exists reads the state back from disk. The last group runs the same code through a
 * fake shell with a scripted dialog answer, then looks at the window, the flags, the exit code and
 * the files left behind.
 */
#include "app/background_mode.h"

#include "core/runner.h"
#include "shell/fake_shell.h"
#include "support/fake_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace brisklane::app {
namespace {

using testing_support::FakeHome;

// Defaults to the autostart kind, so a test about the plist has to go through agent_paths_for.
// Passing the home, data and configuration folders explicitly keeps what the tests write inside
// the fake home.
ProcessPaths paths_for(const FakeHome& home, std::filesystem::path executable = "/opt/Brisklane/brisklane",
    LoginItemKind kind = LoginItemKind::XdgAutostart)
{
    return {home.path(), std::move(executable), home.app_data(), home.path() / ".config", kind};
}

ProcessPaths agent_paths_for(const FakeHome& home, std::filesystem::path executable = "/opt/Brisklane/brisklane")
{
    return paths_for(home, std::move(executable), LoginItemKind::LaunchAgent);
}

std::filesystem::path plist_in(const FakeHome& home)
{
    // Spelled out here instead of being asked of the code under test, so a changed folder or file
    // name there makes these tests fail.
    return home.path() / "Library/LaunchAgents/com.brisklane.app.background.plist";
}

std::filesystem::path autostart_in(const FakeHome& home)
{
    return home.path() / ".config/autostart/com.brisklane.app.background.desktop";
}

TEST(LoginItem, FileIsTheFifteenLinesWithTheExecutableEscaped)
{
    // The path holds the three characters that XML text has to escape: "R&D <new>" must come out
    // as "R&amp;D &lt;new&gt;", or the plist would not parse.
    auto plist = login_item_plist("/Apps/R&D <new>/brisklane");
    ASSERT_TRUE(plist) << plist.error();
    EXPECT_EQ(*plist,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "    <key>Label</key>\n"
        "    <string>com.brisklane.app.background</string>\n"
        "    <key>ProgramArguments</key>\n"
        "    <array>\n"
        "        <string>/Apps/R&amp;D &lt;new&gt;/brisklane</string>\n"
        "        <string>--background</string>\n"
        "    </array>\n"
        "    <key>RunAtLoad</key>\n"
        "    <true/>\n"
        "</dict>\n"
        "</plist>\n");
}

TEST(LoginItem, ControlCharactersInThePathAreRefused)
{
    // A line break, the byte 0x01, and a tab followed by "here": the refusal covers control
    // characters in general, not just line breaks.
    for (const char* path : {"/opt/a\nb/brisklane", "/opt/\x01/brisklane", "/opt/tab\there"}) {
        SCOPED_TRACE(path);
        auto plist = login_item_plist(path);
        ASSERT_FALSE(plist);
        EXPECT_EQ(plist.error(), "Executable path contains control characters");
    }
}

TEST(LoginItem, EnablingWritesAWorldReadableFileAtomicallyWhateverTheUmask)
{
    FakeHome home;
    BackgroundFlags flags;
    // With a umask of 0 the system strips no permission bits, so the mode checked below has to
    // come from the code itself. The umask belongs to the whole process, which is why it is
    // restored before the first ASSERT that could leave the test early.
    const mode_t previous = ::umask(0);
    auto first = set_login_item(flags, true, agent_paths_for(home));
    // The second call finds a file already in place and must replace it; the content check below
    // looks for this second path.
    auto again = set_login_item(flags, true, agent_paths_for(home, "/opt/Other/brisklane"));
    ::umask(previous);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(flags.mode);

    struct stat info {};
    ASSERT_EQ(::stat(plist_in(home).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "another user could rewrite what starts at login";
    EXPECT_NE(testing_support::read_text_file(plist_in(home)).find("/opt/Other/brisklane"), std::string::npos);
    // After two writes the folder may hold the plist and nothing else. A temporary file that was
    // not renamed into place would make the count 2.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(plist_in(home).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(LoginItem, ALinkAtThePathIsReplacedNotFollowed)
{
    FakeHome home;
    const auto target = home.write_text("elsewhere.txt", "keep");
    std::filesystem::create_directories(plist_in(home).parent_path());
    // Opening this path for writing would follow the link and overwrite elsewhere.txt. Both checks
    // are needed: the target still says "keep", and the path itself is no longer a link.
    std::filesystem::create_symlink(target, plist_in(home));
    BackgroundFlags flags;
    ASSERT_TRUE(set_login_item(flags, true, agent_paths_for(home)));
    EXPECT_EQ(testing_support::read_text_file(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(plist_in(home)));
}

TEST(LoginItem, DisablingRemovesTheFileAndAnAbsentFileIsFine)
{
    FakeHome home;
    BackgroundFlags flags;
    ASSERT_TRUE(set_login_item(flags, true, agent_paths_for(home)));
    EXPECT_TRUE(login_item_exists(agent_paths_for(home)));
    ASSERT_TRUE(set_login_item(flags, false, agent_paths_for(home)));
    EXPECT_FALSE(flags.mode);
    EXPECT_FALSE(std::filesystem::exists(plist_in(home)));
    EXPECT_FALSE(login_item_exists(agent_paths_for(home)));
    // The file is already gone here, so switching off can be repeated without an error.
    EXPECT_TRUE(set_login_item(flags, false, agent_paths_for(home)));
}

// One way for set_login_item to fail. `enabled` is the state asked for, and error_prefix is
// matched against the start of the message only, because text from the system may follow it.
struct FailureCase {
    const char* name;
    bool enabled;
    bool home_known;
    std::optional<std::string> executable;  // nullopt: unknown
    const char* error_prefix;
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class LoginItemFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LoginItemFailure, LeavesTheFlagAsItWas)
{
    const FailureCase& c = GetParam();
    FakeHome home;
    // Both kinds run through the same case, so they have to report a given failure with the same
    // words.
    for (const auto kind : {LoginItemKind::LaunchAgent, LoginItemKind::XdgAutostart}) {
        SCOPED_TRACE(kind == LoginItemKind::LaunchAgent ? "launch agent" : "autostart entry");
        // An unknown home takes the configuration folder away too, so neither kind is left with a
        // place to put its file.
        ProcessPaths paths{c.home_known ? std::optional(home.path()) : std::nullopt,
            c.executable ? std::expected<std::filesystem::path, std::string>(*c.executable)
                         : std::unexpected(std::string("No such file or directory (os error 2)")),
            home.app_data(), c.home_known ? std::optional(home.path() / ".config") : std::nullopt, kind};
        BackgroundFlags flags;
        // Starts the flag at the opposite of what is asked for, so a change made despite the
        // failure would show. In "no_home_disable" the request is false, the flag starts true and
        // must still be true afterwards.
        flags.mode = !c.enabled;
        auto changed = set_login_item(flags, c.enabled, paths);
        ASSERT_FALSE(changed);
        EXPECT_TRUE(changed.error().starts_with(c.error_prefix)) << changed.error();
        EXPECT_EQ(flags.mode, !c.enabled);
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, LoginItemFailure, testing::Values(
    FailureCase{"no_home_enable", true, false, "/opt/b", "Could not resolve home directory"},
    FailureCase{"no_home_disable", false, false, "/opt/b", "Could not resolve home directory"},
    FailureCase{"no_executable", true, true, std::nullopt, "Could not resolve executable path: No such file"},
    FailureCase{"executable_not_utf8", true, true, "/opt/\xff/b", "Executable path is not valid UTF-8"},
    FailureCase{"executable_with_line_break", true, true, "/opt/a\nb", "Executable path contains control characters"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(LoginItem, UncreatableLaunchAgentsFolderIsReported)
{
    FakeHome home;
    std::filesystem::remove_all(home.path() / "Library");
    // A regular file named Library blocks the creation of Library/LaunchAgents beneath it. The
    // real folder has to be removed first to free the name.
    home.write_text("Library", "a file where the folder should be");
    BackgroundFlags flags;
    auto changed = set_login_item(flags, true, agent_paths_for(home));
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().starts_with("Could not create ~/Library/LaunchAgents: ")) << changed.error();
    EXPECT_FALSE(flags.mode);
}

// desktop-file-validate's verdict on `file`: empty when valid, else what it printed.
std::string validation_problems(const std::filesystem::path& file)
{
    // Error output is merged into standard output, so complaints on either stream end up in the
    // returned text.
    auto run = core::run_with_timeout(core::Command{.program = "/usr/bin/desktop-file-validate", .args = {file.string()},
                                          .stderr_to = core::ErrorOutput::IntoStdout},
        60);
    // A validator that could not run gives a text as well, since an empty result would read as a
    // valid entry.
    if (!run)
        return "desktop-file-validate did not run (scripts/setup installs desktop-file-utils)";
    // The exit status decides, not the output: a rejection without any text still returns
    // "rejected", while remarks printed along with status 0 are dropped.
    if (run->wait_status != 0)
        return run->stdout_bytes.empty() ? "rejected" : run->stdout_bytes;
    return {};
}

TEST(AutostartEntry, IsAValidEntryThatStartsUsInTheBackground)
{
    FakeHome home;
    BackgroundFlags flags;
    // The path has spaces and a percent sign. In an Exec line the spaces call for double quotes,
    // and "%" starts a field code, so "100%" has to be written as "100%%".
    ASSERT_TRUE(set_login_item(flags, true, paths_for(home, "/opt/Brisk Lane 100%/brisklane")));
    EXPECT_TRUE(flags.mode);
    EXPECT_EQ(testing_support::read_text_file(autostart_in(home)),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Brisklane\n"
        "Comment=Starts Brisklane in the background at login, so its alerts keep arriving\n"
        "Exec=\"/opt/Brisk Lane 100%%/brisklane\" --background\n"
        "Icon=com.brisklane.app\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(validation_problems(autostart_in(home)), "");
    struct stat info {};
    ASSERT_EQ(::stat(autostart_in(home).c_str(), &info), 0);
    // The entry is readable and writable by its owner alone, unlike the launch agent, which is
    // expected to be 0644.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // is_empty throws when the folder is missing, so this check relies on FakeHome having created
    // Library/LaunchAgents.
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Library/LaunchAgents")) << "no launch agent on Linux";
}

// The desktop itself starts the entry (GIO's launcher, as GNOME's session does): an executable
// whose path holds the characters the Exec quoting must carry gets exactly "--background". ('%'
// is left out: GLib looks for the program before it undoes the doubled "%%".)
TEST(AutostartEntry, TheDesktopStartsExactlyTheExecutable)
{
    FakeHome home;
    const std::filesystem::path recorded = home.path() / "argv";
    // The program is a shell script that prints its own path and its arguments, one per line. It
    // writes to "argv.part" and then renames that, so the waiting loop below never sees a
    // half-written file. The script puts the recorded path in single quotes, so the fake home's
    // own path must not contain one.
    const auto executable = home.write_text("Apps/R&D \"new\" $HOME `x` \\ it's (1)/brisk lane",
        "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + recorded.string() + ".part' && mv '" + recorded.string() + ".part' '"
            + recorded.string() + "'\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    BackgroundFlags flags;
    ASSERT_TRUE(set_login_item(flags, true, paths_for(home, executable)));
    EXPECT_EQ(validation_problems(autostart_in(home)), "");

    auto launched = core::run_with_timeout(
        core::Command{.program = "/usr/bin/gio", .args = {"launch", autostart_in(home).string()}, .stderr_to = core::ErrorOutput::Capture},
        60);
    ASSERT_TRUE(launched && launched->wait_status == 0) << (launched ? launched->stderr_bytes : "gio did not run");
    // gio returns once it started the program; the program writes its arguments after that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Gives up after 30 seconds, so a program that never starts fails the comparison below instead
    // of hanging the run. The steady clock keeps that limit independent of changes to the system
    // time.
    while (!std::filesystem::exists(recorded) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Exactly two lines are expected. A path split at a space, an expanded $HOME or an extra
    // argument would change the text.
    EXPECT_EQ(testing_support::read_text_file(recorded), executable.string() + "\n--background\n");
}

// `enabled` is what login_item_exists must answer once `line` stands in the entry.
struct SwitchedOffCase {
    const char* name;
    const char* line;  // put in place of the entry's GNOME switch by hand
    bool enabled;
};
void PrintTo(const SwitchedOffCase& c, std::ostream* os) { *os << c.name; }
class AutostartSwitch : public testing::TestWithParam<SwitchedOffCase> {};

// What the user changed in the entry by hand is what the switch shows; turning it on again
// writes a fresh entry, turning it off removes the file.
TEST_P(AutostartSwitch, ReadsBackWhatTheEntrySays)
{
    const SwitchedOffCase& c = GetParam();
    FakeHome home;
    BackgroundFlags flags;
    EXPECT_FALSE(login_item_exists(paths_for(home)));
    ASSERT_TRUE(set_login_item(flags, true, paths_for(home)));
    std::string entry = testing_support::read_text_file(autostart_in(home));
    const std::string_view gnome_switch = "X-GNOME-Autostart-enabled=true";
    // Needs the switch to be in the written entry: if find came back with npos, replace would
    // throw std::out_of_range.
    entry.replace(entry.find(gnome_switch), gnome_switch.size(), c.line);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(autostart_in(home), std::ios::trunc) << entry;
    EXPECT_EQ(login_item_exists(paths_for(home)), c.enabled);

    // The file still holds the hand-made change, so enabling has to rewrite it even though it
    // exists; otherwise the "hidden" case would still read as off.
    ASSERT_TRUE(set_login_item(flags, true, paths_for(home)));
    EXPECT_TRUE(login_item_exists(paths_for(home)));
    ASSERT_TRUE(set_login_item(flags, false, paths_for(home)));
    EXPECT_FALSE(std::filesystem::exists(autostart_in(home)));
    EXPECT_FALSE(login_item_exists(paths_for(home)));
}

// "gnome_switch_off" has spaces around the equals sign, which must not hide the value. In
// "other_group" the Hidden key belongs to a later group and does not count for the entry, and
// "Hidden=yes" is not the boolean true, so both still read as on.
INSTANTIATE_TEST_SUITE_P(Entries, AutostartSwitch, testing::Values(
    SwitchedOffCase{"hidden", "Hidden=true", false},
    SwitchedOffCase{"gnome_switch_off", "X-GNOME-Autostart-enabled = false", false},
    SwitchedOffCase{"other_group", "X-GNOME-Autostart-enabled=true\n[Desktop Action x]\nHidden=true", true},
    SwitchedOffCase{"not_a_boolean", "Hidden=yes", true}),
    [](const testing::TestParamInfo<SwitchedOffCase>& info) { return info.param.name; });

TEST(AutostartEntry, FollowsTheConfigurationFolderAndRefusesWhatItCannotCarry)
{
    FakeHome home;
    BackgroundFlags flags;
    ProcessPaths paths = paths_for(home);
    // Neither "elsewhere" nor "config" exists yet, so enabling has to create the whole chain. The
    // parent is then checked too: it must have mode 0700.
    paths.config_dir = home.path() / "elsewhere/config";
    ASSERT_TRUE(set_login_item(flags, true, paths));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "elsewhere/config/autostart/com.brisklane.app.background.desktop"));
    EXPECT_EQ(std::filesystem::status(home.path() / "elsewhere").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    EXPECT_EQ(login_item_autostart_entry("/opt/\xff/b").error(), "Executable path is not valid UTF-8");
    EXPECT_EQ(login_item_autostart_entry("/opt/a\nb").error(), "Executable path contains control characters");
}

// The question's answer through a scripted dialog.
class BackgroundAnswer : public testing::Test {
protected:
    // Members are initialized in declaration order, and `desktop` is built from the three before
    // it, so it has to stay last.
    FakeHome home;
    shell::FakeShell shell;
    BackgroundFlags flags;
    DesktopContext desktop{shell, flags, paths_for(home), [](std::string_view key) { return "t:" + std::string(key); }, {}};
};

TEST_F(BackgroundAnswer, KeepWritesTheLoginItemAndHidesToTheMenuBar)
{
    ASSERT_TRUE(shell.create_window({.label = "main"}));
    // Set by hand as if the question were already showing, so the check below proves that
    // answering clears it.
    flags.question_open = true;
    // The answer has to be queued before the question is asked, because the results are checked
    // right after the call without waiting.
    shell.script_message_answer(shell::DialogButton::Ok);
    ask_keep_in_background(desktop);

    ASSERT_EQ(shell.message_dialogs().size(), 1u);
    const shell::MessageDialog dialog = shell.message_dialogs().front();
    EXPECT_EQ(dialog.title, "t:background.askTitle");
    EXPECT_EQ(dialog.message, "t:background.askBody");
    EXPECT_EQ(dialog.ok_label, "t:background.keep");
    EXPECT_EQ(dialog.cancel_label, "t:tray.quit");
    EXPECT_FALSE(flags.question_open);
    EXPECT_TRUE(flags.mode);
    EXPECT_TRUE(std::filesystem::exists(home.app_data() / "background-asked"));
    EXPECT_TRUE(login_item_exists(desktop.paths));
    EXPECT_TRUE(std::filesystem::exists(autostart_in(home)));
    EXPECT_FALSE(shell.is_window_visible("main"));
    EXPECT_EQ(shell.activation_policy(), shell::ActivationPolicy::Accessory);
    EXPECT_FALSE(shell.exit_code());
}

TEST_F(BackgroundAnswer, QuitRecordsTheAnswerAndExits)
{
    // Cancel is the button labelled "t:tray.quit", so it means quitting the program and not
    // dismissing the question.
    shell.script_message_answer(shell::DialogButton::Cancel);
    ask_keep_in_background(desktop);
    EXPECT_EQ(shell.exit_code(), 0);
    EXPECT_TRUE(std::filesystem::exists(home.app_data() / "background-asked"));
    EXPECT_FALSE(flags.mode);
}

TEST_F(BackgroundAnswer, KeepWithAFailingLoginItemLeavesTheWindowOpen)
{
    ASSERT_TRUE(shell.create_window({.label = "main"}));
    // A regular file takes the name of the autostart folder, so the entry cannot be written and
    // enabling fails with "Not a directory".
    home.write_text(".config/autostart", "not a folder");
    testing::internal::CaptureStderr();
    // Applies the answer directly, with true for keep, so no dialog is scripted. The call stands
    // between the start and end of the stderr capture because the failure is reported there.
    apply_background_answer(desktop, true);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.starts_with("[background] could not enable: Could not create " + (home.path() / ".config/autostart").string()
        + ": Not a directory")) << printed;
    EXPECT_FALSE(flags.mode);
    // With no login item written, the window must not be hidden as it is after a successful
    // answer.
    EXPECT_TRUE(shell.is_window_visible("main"));
    // The answer is recorded even though enabling failed.
    EXPECT_TRUE(std::filesystem::exists(home.app_data() / "background-asked"));
}

}  // namespace
}  // namespace brisklane::app
