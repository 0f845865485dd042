/*
 * Checks that window frames survive a save and a load, and that a stored frame is fitted to the
 * monitors at hand. Saving and loading go through a real file in a temporary folder, parsing works
 * on a string, and clamping is computed from the values passed in.
 */
#include "shell/window_state.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace brisklane::shell {
namespace {

TEST(WindowState, SavedStatesReadBackAndReplaceTheFileWhole)
{
    testing_support::TempDir dir;
    // The "data" folder does not exist yet, so saving has to create it.
    const auto file = dir.path() / "data" / ".window-state.json";
    const WindowStates states{{"main", {10, 20, 1200, 800, false}}, {"health-popover", {0, 0, 380, 740, true}}};
    ASSERT_TRUE(save_window_states(file, states));
    EXPECT_EQ(load_window_states(file), states);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    // The iterator also returns names that begin with a dot, so a hidden temporary file would be
    // counted.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left beside the state";
}

TEST(WindowState, DamagedOrStrangeContentCostsOnlyTheBadEntries)
{
    testing_support::TempDir dir;
    const auto file = dir.path() / ".window-state.json";
    std::ofstream(file) << "{\"main\":{\"x\":1,";
    EXPECT_TRUE(load_window_states(file).empty());
    EXPECT_TRUE(load_window_states(dir.path() / "missing.json").empty());

    // "odd" has text for x and "flat" has a width of 0, so both are dropped. "main" lacks the
    // fifth field and gets false.
    auto mixed = parse_window_states(
        R"({"main":{"x":1,"y":2,"width":900,"height":600},"odd":{"x":"1"},"flat":{"x":0,"y":0,"width":0,"height":5}})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, (WindowStates{{"main", {1, 2, 900, 600, false}}}));
}

TEST(WindowState, FrameIsClampedToTheMinimumAndBroughtBackOnScreen)
{
    const std::vector<Monitor> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_EQ(clamp_window_geometry({100, 100, 400, 300, false}, monitors, 900, 600),
        (WindowGeometry{100, 100, 900, 600, false}));
    // x from 2000 to 3000 lies within the second monitor's 1920 to 3200, so nothing changes.
    EXPECT_EQ(clamp_window_geometry({2000, 50, 1000, 700, false}, monitors, 900, 600),
        (WindowGeometry{2000, 50, 1000, 700, false})) << "a frame on the second monitor was moved";
    // Saved on a screen that is gone: onto the first monitor, no larger than it.
    EXPECT_EQ(clamp_window_geometry({5000, 3000, 2500, 1200, true}, monitors, 900, 600),
        (WindowGeometry{0, 0, 1920, 1080, true}));
    // Without monitors there is no screen to move the frame to, so only the minimum size applies.
    EXPECT_EQ(clamp_window_geometry({5000, 3000, 100, 100, false}, {}, 900, 600),
        (WindowGeometry{5000, 3000, 900, 600, false}));
}

}  // namespace
}  // namespace brisklane::shell
