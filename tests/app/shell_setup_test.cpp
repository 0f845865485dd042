/*
 * Checks what setup_app does to a fake shell: which windows and trays it makes, in what order, and
 * whether the main window is shown. The fixture creates the main window, then passes in services
 * that only note that they were started and a scheduler that queues work instead of running it. A
 * test therefore sees the state right after set-up and, by calling run_later_work(), the state
 * once the delayed work is done. The parameterized cases cover each combination of the login
 * setting and the command-line argument.
 */
#include "app/shell_setup.h"

#include "shell/fake_shell.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brisklane::app {
namespace {

// The set-up hook on a fake shell whose delayed work the test runs by hand.
class ShellSetup : public testing::Test {
protected:
    // Mode and arguments are stored first because both decide, through is_background_start,
    // whether the window is created visible. That creation is also the first entry in the shell's
    // call log.
    std::expected<void, std::string> set_up(bool background_mode, std::vector<std::string> arguments)
    {
        flags.mode = background_mode;
        desktop.arguments = std::move(arguments);
        EXPECT_TRUE(shell.create_window(main_window_spec(is_background_start(desktop.arguments, flags))));
        SetupServices services;
        services.run_later = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
            delays.push_back(delay);
            later.push_back(std::move(fn));
        };
        services.start_low_disk_monitor = [this] { started.push_back("low_disk"); };
        services.start_monitor_alerts = [this] { started.push_back("monitor"); };
        services.start_history_recorder = [this] { started.push_back("recorder"); };
        return setup_app(desktop, services);
    }

    // Runs the queue in order without waiting for the delays. Entries stay in `later`, so a test
    // can still count them afterwards.
    void run_later_work()
    {
        for (auto& fn : later)
            fn();
    }

    // `shell` and `flags` must stay declared above `desktop`, whose initializer uses them.
    shell::FakeShell shell;
    BackgroundFlags flags;
    // The fake translation puts "t:" before the key, so "tray.open" reads "t:tray.open" and a test
    // can tell a translated text from a fixed one.
    DesktopContext desktop{shell, flags, {}, [](std::string_view key) { return "t:" + std::string(key); }, {}};
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> later;
    std::vector<std::string> started;
};

TEST_F(ShellSetup, BuildsTheMenuBarThenShowsTheWindowThenStartsTheServices)
{
    ASSERT_TRUE(set_up(false, {"brisklane"}));
    // The queue is not run in this test, so the show and focus at the end are the immediate ones,
    // after both trays exist.
    const std::vector<std::string> expected{"create_window main", "create_tray main", "create_tray stats",
        "set_tray_visible stats false", "show_window main", "focus_window main"};
    EXPECT_EQ(shell.calls(), expected);
    EXPECT_EQ(started, (std::vector<std::string>{"low_disk", "monitor", "recorder"}));

    const auto trays = shell.trays();
    ASSERT_EQ(trays.size(), 2u);
    EXPECT_EQ(trays[0].tooltip, "Brisklane");
    EXPECT_FALSE(trays[0].menu_on_left_click);
    ASSERT_EQ(trays[0].menu.size(), 3u);
    EXPECT_EQ(trays[0].menu[0].id, "open");
    EXPECT_EQ(trays[0].menu[0].text, "t:tray.open");
    EXPECT_EQ(trays[0].click_entry_text, "t:tray.health");
    EXPECT_EQ(trays[1].click_entry_text, "t:tray.health");
    EXPECT_EQ(trays[0].menu[1].id, "smart_care");
    EXPECT_EQ(trays[0].menu[1].text, "t:tray.smartCare");
    EXPECT_EQ(trays[0].menu[2].id, "quit");
    EXPECT_EQ(trays[1].id, "stats");
    ASSERT_TRUE(trays[1].icon);
    // 16 * 16 * 4 = 1024 zero bytes, a fully transparent picture, as the stats tray starts out
    // hidden with nothing drawn.
    EXPECT_EQ(trays[1].icon->rgba, std::vector<unsigned char>(16 * 16 * 4, 0));
    EXPECT_TRUE(trays[1].menu.empty());
}

struct StartCase {
    const char* name;
    bool login_item;
    bool background_argument;
    bool visible;
    std::size_t reveals;  // delayed show-and-focus requests
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
class StartKind : public ShellSetup, public testing::WithParamInterface<StartCase> {};

TEST_P(StartKind, OnlyABackgroundStartStaysInTheMenuBar)
{
    const StartCase& c = GetParam();
    std::vector<std::string> arguments{"brisklane"};
    if (c.background_argument)
        arguments.emplace_back("--background");
    ASSERT_TRUE(set_up(c.login_item, arguments));
    // Run before the checks, so a delayed reveal that wrongly followed a background start would be
    // caught.
    run_later_work();

    EXPECT_EQ(shell.is_window_visible("main"), c.visible);
    EXPECT_EQ(later.size(), c.reveals);
    // A background start queues nothing, and front() on an empty vector is undefined.
    if (!delays.empty()) {
        EXPECT_EQ(delays.front(), std::chrono::milliseconds(400));
    }
    const auto calls = shell.calls();
    // Two shows for a normal start, one during set-up and one from the delayed work; counting them
    // also catches a window shown briefly and hidden again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "show_window main"), c.visible ? 2 : 0)
        << "a background start showed the window, if only for a moment";
    // A start with a window must leave the policy unset, not merely set it to another value.
    EXPECT_EQ(shell.activation_policy(),
        c.visible ? std::nullopt : std::optional(shell::ActivationPolicy::Accessory));
}

// Only the last case has both the setting and the argument; either one alone still opens the
// window. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Starts, StartKind, testing::Values(
    StartCase{"normal", false, false, true, 1},
    StartCase{"login_item_without_argument", true, false, true, 1},
    StartCase{"argument_without_login_item", false, true, true, 1},
    StartCase{"background_start", true, true, false, 0}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(ShellSetup, MainWindowIsDeclaredWithItsMinimumSize)
{
    const shell::WindowSpec spec = main_window_spec(false);
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.page, "index.html");
    EXPECT_EQ(spec.title, "Brisklane");
    EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(1200, 800));
    EXPECT_EQ(std::pair(spec.min_width, spec.min_height), std::pair(900, 600));
    EXPECT_TRUE(spec.visible);
    // The argument says whether this is a background start, so visibility is its opposite.
    EXPECT_FALSE(main_window_spec(true).visible);
}

}  // namespace
}  // namespace brisklane::app
