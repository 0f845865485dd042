/*
 * Checks what happens when the main window is asked to close, the program is asked to end, or a
 * menu item is chosen, with and without background mode. Handlers answer with a Veto: Prevent
 * holds the event back, and Proceed leaves the closing or ending to the shell. The fixture joins a
 * fake shell, the mode flags and a temporary data folder into one desktop, and the tests change
 * these before sending an event. Two tables run through the combinations for closing and for
 * ending.
 */
#include "app/window_events.h"

#include "app/app_menu.h"
#include "shell/fake_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brisklane::app {
namespace {

using shell::Veto;

// A desktop with a main window; the application data folder is a fresh folder of the test.
class WindowEvents : public testing::Test {
protected:
    WindowEvents() { EXPECT_TRUE(shell.create_window({.label = "main"})); }

    // Declared before desktop, whose paths are filled from data.path() when the fixture is built.
    // The folder starts empty, so no earlier answer is on record.
    testing_support::TempDir data;
    shell::FakeShell shell;
    BackgroundFlags flags;
    // The executable lies in an ordinary folder by default, so a test that changes nothing else
    // gets the question on close. Executable and data folder can each be replaced by an error.
    DesktopContext desktop{shell, flags, {std::filesystem::path("/home/u"), std::filesystem::path("/opt/b/brisklane"),
                                          data.path()},
                           [](std::string_view key) { return std::string(key); }, {}};

    // Asks for the close and returns only the decision; the window itself is not removed by the
    // helper.
    Veto close_main() { return on_main_window_event(desktop, {"main", shell::WindowEventKind::CloseRequested}); }
};

// Hidden and Asked both hold the close back and differ in whether the window stays visible. Closes
// lets it go on.
enum class Outcome { Hidden, Asked, Closes };

// The state before the close and the outcome expected from it. The marker says whether the file
// background-asked is there beforehand.
struct CloseCase {
    const char* name;
    bool background;
    bool marker;
    const char* executable;  // nullptr: unknown
    bool question_open;
    Outcome outcome;
};
// GoogleTest finds this function by the type's namespace and uses it to show the row's name in
// failures in place of its raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
class CloseMain : public WindowEvents, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseMain, DecidesBetweenHidingAskingAndClosing)
{
    const CloseCase& c = GetParam();
    flags.mode = c.background;
    flags.question_open = c.question_open;
    // The temporary stream creates an empty file and closes it at once; it is the file's presence
    // that counts, not its content.
    if (c.marker)
        std::ofstream(data.path() / "background-asked");
    if (c.executable)
        desktop.paths.executable = std::filesystem::path(c.executable);
    else
        desktop.paths.executable = std::unexpected(std::string("unknown"));

    const Veto veto = close_main();
    EXPECT_EQ(veto, c.outcome == Outcome::Closes ? Veto::Proceed : Veto::Prevent);
    // The window is still visible for Closes as well, because the handler only answers Proceed and
    // the shell does the closing afterwards.
    EXPECT_EQ(shell.is_window_visible("main"), c.outcome != Outcome::Hidden);
    EXPECT_EQ(shell.message_dialogs().size(), c.outcome == Outcome::Asked ? 1u : 0u);
    // Rows that start with the marker or end in a question are exempt. For disk_image_closes
    // neither holds, so the file must not exist after the close.
    EXPECT_FALSE(std::filesystem::exists(data.path() / "background-asked") && !c.marker && c.outcome != Outcome::Asked)
        << "a marker was written without a question";
}

// Background mode is decided first and hides even when the program runs from a disk image. Without
// it, the question is asked only if it was not asked before and the program's location is known
// and lasting; paths under /Volumes/ or AppTranslocation and an unknown path just close.
INSTANTIATE_TEST_SUITE_P(States, CloseMain, testing::Values(
    CloseCase{"background_hides", true, false, "/opt/b/brisklane", false, Outcome::Hidden},
    CloseCase{"background_hides_even_from_disk_image", true, false, "/Volumes/B/brisklane", false, Outcome::Hidden},
    CloseCase{"first_close_asks", false, false, "/opt/b/brisklane", false, Outcome::Asked},
    CloseCase{"answered_before_closes", false, true, "/opt/b/brisklane", false, Outcome::Closes},
    CloseCase{"disk_image_closes", false, false, "/Volumes/Brisklane/brisklane", false, Outcome::Closes},
    CloseCase{"translocated_closes", false, false, "/private/var/AppTranslocation/X/brisklane", false, Outcome::Closes},
    CloseCase{"unknown_executable_closes", false, false, nullptr, false, Outcome::Closes}),
    [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(WindowEvents, SecondCloseWhileTheQuestionIsUpShowsNoSecondDialog)
{
    // The fake answers at once; a question still on screen is the flag left set.
    flags.question_open = true;
    // The flag holds both closes back, and neither call may clear it, or the second would put up a
    // dialog.
    EXPECT_EQ(close_main(), Veto::Prevent);
    EXPECT_EQ(close_main(), Veto::Prevent);
    EXPECT_TRUE(shell.message_dialogs().empty());
}

// The executable and flags are those that would otherwise bring up the question; only the folder
// for the marker is missing, and that alone makes the window close.
TEST_F(WindowEvents, WithoutAppDataFolderTheCloseProceeds)
{
    desktop.paths.app_data_dir = std::unexpected(std::string("Could not resolve application data directory"));
    EXPECT_EQ(close_main(), Veto::Proceed);
    EXPECT_TRUE(shell.message_dialogs().empty());
}

TEST_F(WindowEvents, OtherWindowsAndEventsAreLeftAlone)
{
    // Background mode is on, so a close of the main window would be hidden. The first event
    // differs from that in its window and the second in its kind, and each is enough to be left
    // alone.
    flags.mode = true;
    EXPECT_EQ(on_main_window_event(desktop, {"health-popover", shell::WindowEventKind::CloseRequested}), Veto::Proceed);
    EXPECT_EQ(on_main_window_event(desktop, {"main", shell::WindowEventKind::FocusLost}), Veto::Proceed);
    EXPECT_TRUE(shell.is_window_visible("main"));
}

// The event carries an optional exit code, and it is the presence of the code that the cases turn
// on.
struct RunCase {
    const char* name;
    bool background;
    shell::RunEvent event;
    Veto veto;
    bool visible_after;
};
// Prints the row's name in failures, as for the close cases.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
class RunEvents : public WindowEvents, public testing::WithParamInterface<RunCase> {};

TEST_P(RunEvents, OnlyAnUncodedExitInBackgroundModeIsHeldBack)
{
    const RunCase& c = GetParam();
    flags.mode = c.background;
    // Hidden beforehand, so visible_after is true only if the handler itself brought the window
    // back.
    shell.hide_window("main");
    EXPECT_EQ(on_run_event(desktop, c.event), c.veto);
    EXPECT_EQ(shell.is_window_visible("main"), c.visible_after);
}

// The coded case uses 0, which shows that a code of zero still counts as a code: an explicit exit
// ends the program even in background mode, while a plain request is held back.
INSTANTIATE_TEST_SUITE_P(States, RunEvents, testing::Values(
    RunCase{"reopen_reveals", true, {shell::RunEventKind::Reopen, std::nullopt}, Veto::Proceed, true},
    RunCase{"uncoded_exit_in_background_hides", true, {shell::RunEventKind::ExitRequested, std::nullopt}, Veto::Prevent, false},
    RunCase{"uncoded_exit_otherwise_ends", false, {shell::RunEventKind::ExitRequested, std::nullopt}, Veto::Proceed, false},
    RunCase{"coded_exit_always_ends", true, {shell::RunEventKind::ExitRequested, 0}, Veto::Proceed, false}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST_F(WindowEvents, QuitItemHidesInBackgroundModeAndExitsOtherwise)
{
    // The app menu's Quit follows background mode, unlike the Quit in the tray menu, which ends
    // the program in either mode.
    flags.mode = true;
    on_app_menu_event(desktop, "app-quit");
    EXPECT_FALSE(shell.exit_code());
    EXPECT_FALSE(shell.is_window_visible("main"));
    // The Accessory policy takes the app out of the Dock on macOS, leaving it in the menu bar.
    EXPECT_EQ(shell.activation_policy(), shell::ActivationPolicy::Accessory);

    flags.mode = false;
    on_app_menu_event(desktop, "about");
    EXPECT_FALSE(shell.exit_code());
    on_app_menu_event(desktop, "app-quit");
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(WindowEvents, AppMenuEndsWithItsOwnQuitOnTheUsualShortcut)
{
    const auto menus = build_app_menu();
    ASSERT_FALSE(menus.empty());
    ASSERT_FALSE(menus.front().items.empty());
    // The last item of the first menu, which macOS shows as the application menu. Its id must stay
    // the one the menu handler reacts to, or the shortcut would do nothing.
    const shell::MenuItem& quit = menus.front().items.back();
    EXPECT_EQ(quit.id, "app-quit");
    EXPECT_EQ(quit.text, "Quit Brisklane");
    EXPECT_EQ(quit.accelerator, "CmdOrCtrl+Q");
}

TEST_F(WindowEvents, RevealAndHideMoveBetweenTheMenuBarAndTheWindow)
{
    hide_to_menu_bar(shell);
    reveal_main_window(shell);
    // The order is fixed both ways: the window is hidden before the app leaves the Dock, and the
    // app returns to it before the window is restored, shown and focused.
    const std::vector<std::string> expected{"create_window main", "hide_window main", "set_activation_policy accessory",
        "set_activation_policy regular", "unminimize_window main", "show_window main", "focus_window main"};
    EXPECT_EQ(shell.calls(), expected);

    // With the main window gone, revealing still restores the regular policy but makes no window
    // calls and does not create a new window.
    shell.close_window("main");
    shell.clear_calls();
    reveal_main_window(shell);
    EXPECT_EQ(shell.calls(), std::vector<std::string>{"set_activation_policy regular"});
}

}  // namespace
}  // namespace brisklane::app
