/*
 * Checks how launchd items are listed and how a user's launch agent is switched on or off, against
 * the fixture's HOME and system Library. Each listing test writes small plist files first and then
 * compares labels, order and paths. A switch is judged by two traces, the names left in the agents
 * folder and the calls recorded by a fake launchctl, so that fake has to be installed before the
 * toggle runs. A table drives the toggle's ordinary outcomes and refusals, while single tests
 * cover odd bytes in names, a failed load, a missing HOME and a missing tool.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/startup_items.h"
#include "apps_fixture.h"
#include "core/wire_path.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::FakeTools;

class StartupItems : public testing::Test, protected AppsFixture {
protected:
    // Returns the path of the file it wrote, so a test can pass it straight to the toggle.
    fs::path agent(std::string_view name) const { return home.write_text(fs::path("Library/LaunchAgents") / name, "<plist/>"); }
    fs::path system_item(std::string_view relative) const
    {
        testing_support::write_text_file(roots.library / relative, "<plist/>");
        return roots.library / relative;
    }
};

TEST_F(StartupItems, ListsTheFourFoldersSortedByLabel)
{
    // Six entries must come out of ten files: README and x.plist.bak end in neither .plist nor
    // .plist.disabled, and the two scheduler agents are left out although their names are well
    // formed.
    agent("b.plist");
    agent("A.plist");
    agent("com.example.agent.plist.disabled");
    agent("README");
    agent("x.plist.bak");
    agent("com.brisklane.scheduler.plist");
    system_item("LaunchAgents/a.plist");
    system_item("LaunchDaemons/com.harborquietfields.scheduler.plist");
    system_item("LaunchDaemons/com.vendor.daemon.plist");
    home.write_text("Library/LaunchDaemons/com.mine.daemon.plist", "<plist/>");

    const auto items = core::Json(list_launchd_items(roots));
    // Flattens each item to one string, so a single comparison covers order, scope, kind and both
    // flags, and a failure prints the whole list.
    std::vector<std::string> rows;
    for (const auto& item : items)
        rows.push_back(item.at("label").get<std::string>() + " " + item.at("scope").get<std::string>() + " "
            + item.at("kind").get<std::string>() + (item.at("toggleable").get<bool>() ? " toggleable" : "")
            + (item.at("enabled").get<bool>() ? "" : " off"));
    // "A" comes before "a" and "a" before "b", even though the middle one is from the system
    // folder, so the sort runs across folders. Only the user agents are toggleable; the user's own
    // daemon is not.
    EXPECT_EQ(rows, (std::vector<std::string>{"A user agent toggleable", "a system agent", "b user agent toggleable",
                        "com.example.agent user agent toggleable off", "com.mine.daemon user daemon",
                        "com.vendor.daemon system daemon"}));
    // The label drops .plist.disabled but the path keeps it, because the path is what gets sent
    // back to switch the item.
    EXPECT_EQ(items.at(3).at("path"), (home.path() / "Library/LaunchAgents/com.example.agent.plist.disabled").string());
}

TEST_F(StartupItems, WithoutHomeOnlyTheSystemFoldersAreListed)
{
    agent("mine.plist");
    system_item("LaunchAgents/theirs.plist");
    // HOME goes away after mine.plist is written, so the file is still on disk and its absence
    // from the list can come only from the unset variable.
    const testing_support::ScopedHome unset(std::nullopt);
    const auto items = list_launchd_items(roots);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "theirs");
}

// Names are bytes: an agent whose file name is not UTF-8, in a folder whose name is not either,
// is listed with the rest in the wire form, and switching the form sent back renames that file.
TEST_F(StartupItems, ANameThatIsNotUtf8IsListedAndSwitchedByItsBytes)
{
    // The hex escape ends at the dot, so the name holds the single byte E9, which cannot stand
    // alone in UTF-8.
    const fs::path odd = agent("com.example.caf\xE9.plist");
    agent("com.example.plain.plist");
    SystemRoots odd_roots = roots;
    odd_roots.library = roots.library / "Odd\xfe";
    testing_support::write_text_file(odd_roots.library / "LaunchAgents/a.plist", "<plist/>");

    const core::Json items = startup_items_reply(odd_roots);
    ASSERT_EQ(items.size(), 3u) << "a name that is not UTF-8 hid the others";
    // The wire form of a stray byte is a NUL followed by its two hex digits. The explicit length 3
    // is needed because a plain C string would end at that NUL and come out empty.
    const std::string escaped = std::string("\0E9", 3);
    EXPECT_EQ(items.at(0).at("path"), roots.library.string() + "/Odd" + std::string("\0FE", 3) + "/LaunchAgents/a.plist");
    EXPECT_EQ(items.at(1).at("label"), "com.example.caf" + escaped);
    EXPECT_EQ(items.at(1).at("path"), (home.path() / "Library/LaunchAgents").string() + "/com.example.caf" + escaped + ".plist");
    // The JSON library throws when it dumps a string that is not valid UTF-8, so this proves that
    // no raw byte slipped into any field.
    EXPECT_NO_THROW((void)items.dump());

    FakeTools fakes;
    fakes.install("launchctl", FakeToolSpec{});
    // Turns NUL, E, 9 back into the one byte E9, which gives the toggle the real file name.
    const auto bytes = core::path_from_wire(items.at(1).at("path").get<std::string>());
    ASSERT_TRUE(bytes) << bytes.error();
    const auto done = toggle_launch_agent(*bytes, false);
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(fs::exists(odd));
    EXPECT_TRUE(fs::exists(odd.string() + ".disabled"));
}

struct ToggleCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    std::vector<const char*> files;  // in ~/Library/LaunchAgents
    const char* path;                // relative to ~/Library/LaunchAgents, or absolute with {lib}
    // The state asked for, not the state the file is in.
    bool enabled;
    const char* error;               // nullptr: success; "{}" is the path as passed or the other copy
    std::vector<const char*> after;  // the folder's names afterwards
    std::vector<const char*> launchctl;  // verbs run, in order
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ToggleCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }
class ToggleLaunchAgent : public testing::TestWithParam<ToggleCase>, protected AppsFixture {};

TEST_P(ToggleLaunchAgent, RenamesAndLoadsInTheRightOrder)
{
    const ToggleCase& c = GetParam();
    const fs::path agents = home.path() / "Library/LaunchAgents";
    for (const char* file : c.files)
        home.write_text(fs::path("Library/LaunchAgents") / file, "<plist/>");
    FakeTools fakes;
    fakes.install("launchctl", FakeToolSpec{});
    std::string path = c.path;
    // A path starting with {lib} points into the system Library; the 5 is the length of that
    // marker. Other paths are taken as relative to the agents folder.
    if (path.starts_with("{lib}"))
        path.replace(0, 5, roots.library.string());
    else
        path = (agents / path).string();

    const auto done = toggle_launch_agent(path, c.enabled);
    if (c.error == nullptr) {
        // The streamed error is evaluated only when the expectation fails, so a success never
        // reads an error that is not there.
        EXPECT_TRUE(done) << done.error();
    } else {
        ASSERT_FALSE(done);
        std::string expected = c.error;
        // For both_copies the toggle gets x.plist but the message names x.plist.disabled, which is
        // the last entry of that row's after list. Other messages repeat the path passed in, and a
        // message without {} is compared unchanged.
        if (const auto at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, expected.starts_with("Both") ? (agents / c.after.back()).string() : path);
        EXPECT_EQ(done.error(), expected);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(agents))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted, and each row must list its after
    // names in the same byte order. The iterator does not descend, which is why the subfolder row
    // expects just "sub".
    std::ranges::sort(names);
    EXPECT_EQ(names, std::vector<std::string>(c.after.begin(), c.after.end()));
    std::vector<std::string> verbs;
    for (const auto& call : fakes.calls("launchctl")) {
        verbs.push_back(call.argv.at(0));
        // Calls must address the login session of the current user, for example gui/501 for user
        // id 501.
        EXPECT_EQ(call.argv.at(1), "gui/" + std::to_string(::getuid()));
    }
    EXPECT_EQ(verbs, std::vector<std::string>(c.launchctl.begin(), c.launchctl.end()));
}

// Rows with an empty last list require that launchctl is not run at all, both for refusals and
// when the agent is already in the wanted state. That second rule lets scheduler_already_on
// succeed, whereas switching a scheduler off is refused. In enable_strips_every_disabled both
// suffixes go in one step, leaving x.plist.
INSTANTIATE_TEST_SUITE_P(Agents, ToggleLaunchAgent, testing::Values(
    ToggleCase{"enable_strips_every_disabled", {"x.plist.disabled.disabled"}, "x.plist.disabled.disabled", true, nullptr, {"x.plist"}, {"bootstrap"}},
    ToggleCase{"disable_unloads_then_renames", {"x.plist"}, "x.plist", false, nullptr, {"x.plist.disabled"}, {"bootout"}},
    ToggleCase{"already_on", {"x.plist"}, "x.plist", true, nullptr, {"x.plist"}, {}},
    ToggleCase{"already_off", {"x.plist.disabled"}, "x.plist.disabled", false, nullptr, {"x.plist.disabled"}, {}},
    ToggleCase{"both_copies", {"x.plist", "x.plist.disabled"}, "x.plist", false,
        "Both an enabled and a disabled copy of this agent exist ({}). Remove one manually first.", {"x.plist", "x.plist.disabled"}, {}},
    ToggleCase{"scheduler_is_managed_elsewhere", {"com.brisklane.scheduler.plist"}, "com.brisklane.scheduler.plist", false,
        "This agent is managed from the app's Settings.", {"com.brisklane.scheduler.plist"}, {}},
    ToggleCase{"scheduler_already_on", {"com.harborquietfields.scheduler.plist"}, "com.harborquietfields.scheduler.plist", true,
        nullptr, {"com.harborquietfields.scheduler.plist"}, {}},
    ToggleCase{"missing", {}, "gone.plist", false, "Item no longer exists: {}", {}, {}},
    ToggleCase{"system_folder", {}, "{lib}/LaunchAgents/x.plist", false,
        "Only your personal login items (~/Library/LaunchAgents) can be changed here.", {}, {}},
    ToggleCase{"subfolder", {"sub/x.plist"}, "sub/x.plist", false,
        "Only your personal login items (~/Library/LaunchAgents) can be changed here.", {"sub"}, {}},
    ToggleCase{"not_a_name", {"x.plist"}, "sub/..", false,
        "Only your personal login items (~/Library/LaunchAgents) can be changed here.", {"x.plist"}, {}}),
    [](const testing::TestParamInfo<ToggleCase>& info) { return info.param.name; });

TEST_F(StartupItems, AFailedLoadStillSwitchesTheAgentOn)
{
    const fs::path off = agent("x.plist.disabled");
    FakeTools fakes;
    fakes.install("launchctl", FakeToolSpec{.stderr_text = "  Bootstrap failed: 5: Input/output error\n", .exit_code = 5});
    // Capturing has to start before the toggle, since the failed load is reported on stderr and
    // not in the result.
    testing::internal::CaptureStderr();
    const auto done = toggle_launch_agent(off, true);
    const std::string logged = testing::internal::GetCapturedStderr();
    // The rename stands even though launchctl exits with 5, so the caller gets a success.
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(fs::exists(off.parent_path() / "x.plist"));
    // The tool's text appears without its two leading spaces and with a single newline, so it is
    // trimmed before it is logged.
    EXPECT_EQ(logged, "launchctl bootstrap failed for " + (off.parent_path() / "x.plist").string()
        + ": Bootstrap failed: 5: Input/output error\n");
}

TEST_F(StartupItems, ToggleNeedsHome)
{
    const fs::path on = agent("x.plist");
    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_EQ(toggle_launch_agent(on, false).error(), "HOME is not set");
}

TEST(LaunchctlGui, ReportsAMissingTool)
{
    FakeTools fakes;
    // With no launchctl to start, the error carries the system's reason behind a prefix naming the
    // tool, unlike a tool that starts and then exits with a failure.
    fakes.remove("launchctl");
    EXPECT_EQ(launchctl_gui("bootstrap", "/x.plist").error(), "Failed to run launchctl: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brisklane::apps
