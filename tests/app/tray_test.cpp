/*
 * Drives the menu bar item and its popover against a fake shell that records each call as text.
 * The fixture's helpers send clicks and focus losses to the handlers, and the tests compare the
 * recorded calls, so the order of window operations is checked as well as the end state. Time
 * comes from a clock field that only the tests change, which lets the short wait after a focus
 * loss be tested without sleeping. Tests that care only about later calls clear the record first.
 */
#include "app/tray.h"

#include "shell/fake_shell.h"

#include <gtest/gtest.h>

namespace brisklane::app {
namespace {

using namespace std::chrono_literals;

// A desktop on a 1920 x 1080 monitor whose clock the test moves by hand.
class Tray : public testing::Test {
protected:
    Tray()
    {
        // The main window is made here, so "create_window main" opens the record of each test that
        // does not clear it.
        EXPECT_TRUE(shell.create_window({.label = "main"}));
        shell.set_monitor(shell::Monitor{0, 0, 1920, 1080});
        desktop.now = [this] { return clock; };
    }

    // Sends a click on an item 24 wide and 24 high at x 1500 on the top edge. The defaults
    // describe the one kind of click that counts, a released left button.
    void click(shell::MouseButton button = shell::MouseButton::Left, bool released = true)
    {
        on_tray_icon_click(desktop, {"main", button, released, shell::ItemRect{1500, 0, 24, 24}});
    }
    void lose_focus() { on_popover_window_event(desktop, {"health-popover", shell::WindowEventKind::FocusLost}); }
    bool popover_open() const { return shell.is_window_visible("health-popover"); }

    // The order of the fields matters: desktop is built from shell and flags, so both must be
    // declared before it. Its text lookup returns the key unchanged.
    shell::FakeShell shell;
    BackgroundFlags flags;
    DesktopContext desktop{shell, flags, {}, [](std::string_view key) { return std::string(key); }, {}};
    // Starts an hour past the clock's epoch, so a time_point that was never set lies far outside
    // the wait of about 250 ms after a focus loss.
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
};

TEST_F(Tray, FirstClickCreatesThePopoverUnderTheItem)
{
    click();
    const auto spec = shell.window_spec("health-popover");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->page, "health.html");
    EXPECT_FALSE(spec->resizable);
    EXPECT_FALSE(spec->decorations);
    EXPECT_TRUE(spec->always_on_top);
    EXPECT_FALSE(spec->visible) << "it must be placed before it is shown";
    // Size and position come before show, so the popover does not appear in the wrong place. The y
    // of 24 is the item's lower edge, 0 + 24, and 1528 + 380 = 1908 leaves 12 to the monitor's
    // right edge.
    const std::vector<std::string> expected{"create_window main", "create_window health-popover",
        "set_window_size health-popover 380x740", "set_window_position health-popover 1528,24",
        "show_window health-popover", "focus_window health-popover"};
    EXPECT_EQ(shell.calls(), expected);
}

TEST_F(Tray, ClickTogglesAndAClickRightAfterAFocusLossDoesNotReopen)
{
    click();
    click();
    EXPECT_FALSE(popover_open()) << "a click on an open popover closes it";
    // The clock has not moved since the closing click, so closing by a click does not start the
    // wait that a focus loss does.
    click();
    EXPECT_TRUE(popover_open());

    lose_focus();
    EXPECT_FALSE(popover_open());
    // The two steps bracket the limit: a click 249 ms after the loss is ignored and one at 251 ms
    // opens. The ignored click does not restart the wait, or the second would be ignored too.
    clock += 249ms;
    click();
    EXPECT_FALSE(popover_open()) << "the click that took the focus away reopened it";
    clock += 2ms;
    click();
    EXPECT_TRUE(popover_open());
}

TEST_F(Tray, OnlyAReleasedLeftClickCounts)
{
    click(shell::MouseButton::Right);
    click(shell::MouseButton::Middle);
    // The press of the left button, before its release. Reacting to it as well would toggle twice
    // for one click.
    click(shell::MouseButton::Left, false);
    EXPECT_FALSE(shell.has_window("health-popover"));
}

TEST_F(Tray, PopoverThatCannotBeCreatedFallsBackToTheMainWindow)
{
    // Hidden first, so that its being visible at the end can only come from the fallback. The
    // creation failure is set after the fixture has made the main window.
    shell.hide_window("main");
    shell.fail_window_creation("no more windows");
    testing::internal::CaptureStderr();
    click();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brisklane] could not create health popover: no more windows\n");
    EXPECT_TRUE(shell.is_window_visible("main"));
}

TEST_F(Tray, OpenMainViewRevealsNavigatesAndHidesThePopoverInThatOrder)
{
    click();
    shell.clear_calls();
    ASSERT_TRUE(open_main_view(desktop, "monitor"));
    // The page is told where to go only once its window is up, and the popover goes last. The view
    // travels as JSON, hence the quotes around monitor.
    const std::vector<std::string> expected{"set_activation_policy regular", "unminimize_window main",
        "show_window main", "focus_window main", "emit menubar://navigate \"monitor\"", "hide_window health-popover"};
    EXPECT_EQ(shell.calls(), expected);
}

TEST_F(Tray, OpenMainViewRefusesUnknownViewsAndDoesNothingElse)
{
    click();
    shell.clear_calls();
    // The check is on exact names, and the empty string is refused like the others with nothing
    // after the colon. The empty record afterwards shows that the view is checked before any
    // window is touched.
    for (const char* view : {"Junk", "settings", ""}) {
        auto opened = open_main_view(desktop, view);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), std::string("Unknown view: ") + view);
    }
    EXPECT_TRUE(shell.calls().empty());
    EXPECT_TRUE(popover_open());
}

TEST_F(Tray, ExpandWidensTowardsTheRoomAndReopeningUndoesIt)
{
    // With no popover placed yet there is no position to measure room from, and the answer is
    // right.
    EXPECT_EQ(popover_expand(desktop, true), "right") << "before the popover ever opened";
    click();
    shell.clear_calls();
    EXPECT_EQ(popover_expand(desktop, true), "left");
    EXPECT_EQ(popover_expand(desktop, false), "left");
    // The right edge stays put while the width doubles: 1148 + 760 and 1528 + 380 are both 1908.
    // Folding back restores the first position exactly.
    const std::vector<std::string> expected{"set_window_size health-popover 760x740",
        "set_window_position health-popover 1148,24", "set_window_size health-popover 380x740",
        "set_window_position health-popover 1528,24"};
    EXPECT_EQ(shell.calls(), expected);

    shell.set_monitor(std::nullopt);
    EXPECT_EQ(popover_expand(desktop, true), "right") << "an unknown monitor has no room on the left";
}

TEST_F(Tray, MenuItemsRevealStartSmartCareAndQuit)
{
    // Background mode stays on throughout, so the last step shows that the tray's Quit ends the
    // program even then.
    flags.mode = true;
    shell.hide_window("main");
    on_tray_menu_event(desktop, "open");
    EXPECT_TRUE(shell.is_window_visible("main"));

    shell.clear_calls();
    on_tray_menu_event(desktop, "smart_care");
    ASSERT_FALSE(shell.emitted().empty());
    EXPECT_EQ(shell.emitted().back().name, "menubar://run-smart-care");
    EXPECT_EQ(shell.emitted().back().payload_json, "null");
    // The event must be the last call, after those that bring the window up.
    EXPECT_EQ(shell.calls().back(), "emit menubar://run-smart-care null") << "the page was told before the window came";

    on_tray_menu_event(desktop, "unknown");
    // An unknown id sets no exit code; the optional stays empty until quit sets it to 0.
    EXPECT_FALSE(shell.exit_code());
    on_tray_menu_event(desktop, "quit");
    EXPECT_EQ(shell.exit_code(), 0) << "background mode held back the menu's Quit";
}

}  // namespace
}  // namespace brisklane::app
