/*
 * Exercises the desktop actions by running them against fake command-line tools and a fake home
 * folder, then comparing the recorded argument lists and the returned error text. The pure helpers
 * are checked first with tables of inputs. The fixture tests share a pattern: install, replace or
 * remove a tool, call the action, then read what the tool was called with, so the tool must be in
 * its intended state before the action runs. Saving goes through a fake shell instead, whose
 * scripted dialog answers are used up in order.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "app/desktop_actions.h"
#include "core/file_read.h"
#include "shell/fake_shell.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::app {
namespace {

using testing_support::FakeHome;
using testing_support::FakeTools;

TEST(IsVideoFile, JudgesTheLastComponentsExtension)
{
    // The match ignores case, and a leading dot starts a name rather than an extension, so ".mp4"
    // is no video. A video-like folder name, as in "/v.mp4/inner", does not count either.
    const std::pair<const char*, bool> cases[] = {{"/a/clip.MOV", true}, {"b.mp4", true}, {"c.m4v", true},
        {"x.mp4.txt", false}, {".mp4", false}, {"/d/..", false}, {"/v.mp4/inner", false}, {"noext", false}};
    for (const auto& [path, video] : cases)
        EXPECT_EQ(is_video_file(path), video) << path;
}

TEST(SuggestedFileName, TakesTheLastNormalComponent)
{
    // A trailing slash or "." is skipped and the component before it is used, so "a/." gives "a".
    // A trailing ".." does not fall back to "x": like an empty name or the root, it gives the
    // default.
    const std::pair<const char*, const char*> cases[] = {{"reports/a.csv", "a.csv"}, {"dir/", "dir"}, {"a/.", "a"},
        {"x/..", "export.txt"}, {"", "export.txt"}, {"/", "export.txt"}, {".", "export.txt"}};
    for (const auto& [name, suggested] : cases)
        EXPECT_EQ(suggested_file_name(name), suggested) << name;
}

TEST(FinderScript, HoldsThePathEscapedInsideOneLiteral)
{
    // The quotes and the backslash each gain one backslash. Without that, a quote in a path would
    // end the AppleScript literal early and the rest would be read as script.
    EXPECT_EQ(applescript_escape(R"(/a "b" \c)"), R"(/a \"b\" \\c)");
    EXPECT_EQ(applescript_escape("/\u00e9\n"), "/\u00e9\n");
    EXPECT_EQ(finder_script(FinderScript::GetInfo, "/x\"y"),
        "tell application \"Finder\"\n\tset theItem to (POSIX file \"/x\\\"y\") as alias\n"
        "\topen information window of theItem\n\tactivate\nend tell");
    // Just the head and the tail of this script are pinned, so the lines between them can change
    // without touching the test.
    const auto reveal = finder_script(FinderScript::Reveal, "/r");
    EXPECT_TRUE(reveal.starts_with("tell application \"Finder\"\n\treveal (POSIX file \"/r\" as alias)\n"));
    EXPECT_TRUE(reveal.ends_with("end try\ntell application \"Finder\" to activate"));
}

class FinderActions : public testing::Test {
protected:
    FakeHome home_;
    FakeTools tools_;
};

// A relative path is refused even where it names something real in the working folder: "-a"
// would reach the tool as one of its options.
TEST_F(FinderActions, RefuseRelativeAndMissingPathsWithoutRunningAnything)
{
    // The tools are installed although none may run: a call that slipped through would then be
    // recorded and caught by the check at the end.
    tools_.install("open", {});
    tools_.install("osascript", {});
    tools_.install("qlmanage", {});
    tools_.install("gio", {});
    // This file, the Documents folder and the change of working folder make the relative names
    // below resolve to real things. The refusals therefore come from the paths being relative, not
    // from their being missing.
    home_.write_text("-a", "a");
    ASSERT_TRUE(std::filesystem::is_directory(home_.path() / "Documents"));
    const testing_support::ScopedCurrentFolder inside(home_.path());
    // Maps success to a text that matches no expected message, so an accepted path fails the
    // comparison instead of calling error() on a result that holds none, which is undefined.
    const auto refusal = [](const std::expected<void, std::string>& done) { return done ? "ran the tool" : done.error(); };
    for (const auto services : {DesktopServices::Finder, DesktopServices::Freedesktop}) {
        EXPECT_EQ(refusal(open_path("-a", services)), "Path does not exist: -a");
        EXPECT_EQ(refusal(quicklook_preview("-a", services)), "Path does not exist: -a");
        EXPECT_EQ(refusal(reveal_in_finder("Documents", services)), "Path does not exist: Documents");
        EXPECT_EQ(refusal(get_info("Documents", services)), "Path does not exist: Documents");
        // The message names the parent rather than the path passed in: "Documents/-a" is reported
        // as "Documents".
        EXPECT_EQ(refusal(open_enclosing_folder("Documents/-a", services)), "Folder does not exist: Documents");
        EXPECT_EQ(refusal(get_info("/no/such/file", services)), "Path does not exist: /no/such/file");
        EXPECT_EQ(refusal(open_enclosing_folder("/no/such/file", services)), "Folder does not exist: /no/such");
    }
    for (const char* tool : {"open", "osascript", "qlmanage", "gio"})
        EXPECT_TRUE(tools_.calls(tool).empty()) << tool;
}

TEST_F(FinderActions, RevealFallsBackToOpenWhenTheScriptFails)
{
    // With osascript gone the reveal script cannot run, which leaves "open -R" as the way to show
    // the item. The tilde must be expanded before that, since the tool is expected to receive the
    // full path.
    tools_.remove("osascript");
    tools_.install("open", {});
    ASSERT_TRUE(reveal_in_finder("~/Documents", DesktopServices::Finder));
    const auto calls = tools_.calls("open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-R", (home_.path() / "Documents").string()}));

    // osascript is still missing here, so this exit code comes from the fallback and its failure
    // is what the caller sees.
    tools_.install("open", {.exit_code = 3});
    EXPECT_EQ(reveal_in_finder("~/Documents", DesktopServices::Finder).error(), "Finder exited with status exit status: 3");
}

TEST_F(FinderActions, OpenPathRevealsWhenNoApplicationOpensIt)
{
    const auto file = home_.write_text("Documents/notes.xyz", "n");
    // Succeeds just for "-R", so the plain open fails while the reveal that follows it works. That
    // gives the two calls counted below.
    tools_.install_script("open", R"(if [ "$1" = "-R" ]; then exit 0; fi; exit 1)");
    EXPECT_EQ(open_path(file.string(), DesktopServices::Finder).error(),
        "No application is set to open \u201cnotes.xyz\u201d. Revealed it in Finder instead \u2014 right-click it there to choose an app.");
    EXPECT_EQ(tools_.calls("open").size(), 2u);
    // A tool that cannot be started gives a different message from one that runs and exits with an
    // error.
    tools_.remove("open");
    EXPECT_TRUE(open_path(file.string(), DesktopServices::Finder).error().starts_with("Failed to open: "));
}

TEST_F(FinderActions, EnclosingFolderIsTheParent)
{
    tools_.install("osascript", {});
    // The trailing slash must not count as a component of its own: the parent of "Documents/" is
    // the home folder, not Documents. The root has no parent, so it opens itself.
    ASSERT_TRUE(open_enclosing_folder((home_.path() / "Documents/").string(), DesktopServices::Finder));
    ASSERT_TRUE(open_enclosing_folder("/", DesktopServices::Finder));
    const auto calls = tools_.calls("osascript");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argv.at(1), finder_script(FinderScript::OpenFolder, home_.path().string()));
    EXPECT_EQ(calls[1].argv.at(1), finder_script(FinderScript::OpenFolder, "/"));
}

TEST_F(FinderActions, SettingsPanesOpenTheirOneUrl)
{
    tools_.install("open", {});
    for (const char* pane : {"time-machine", "apple-account", "general", "software-update", "bluetooth", "transfer-reset"})
        ASSERT_TRUE(open_settings_pane(pane, DesktopServices::Finder)) << pane;
    const auto calls = tools_.calls("open");
    ASSERT_EQ(calls.size(), 6u);
    // Index 4 is "bluetooth", the fifth pane in the list above; reordering that list means
    // changing this index.
    EXPECT_EQ(calls[4].argv, std::vector<std::string>{"x-apple.systempreferences:com.apple.BluetoothSettings"});

    EXPECT_EQ(open_settings_pane("BLUETOOTH", DesktopServices::Finder).error(), "Unknown settings pane: BLUETOOTH");
    EXPECT_EQ(open_settings_pane("", DesktopServices::Finder).error(), "Unknown settings pane: ");
    // The count is still six, so neither unknown name reached the tool. Pane names match by exact
    // case.
    EXPECT_EQ(tools_.calls("open").size(), 6u);
    tools_.install("open", {.exit_code = 1});
    EXPECT_EQ(open_settings_pane("general", DesktopServices::Finder).error(), "Couldn't open System Settings.");
    tools_.remove("open");
    EXPECT_TRUE(open_settings_pane("general", DesktopServices::Finder).error().starts_with("Couldn't open Settings: "));
}

// Signal 0 delivers nothing and just checks the target. Failures other than ESRCH, such as a lack
// of permission, still mean the process is there. A killed child that has not been waited for also
// counts as existing, so a false result for a child shows it was reaped too.
bool process_exists(int pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST_F(FinderActions, OnlyOneQuickLookPreviewStaysOpen)
{
    // The fake has to keep running, or the preview would end by itself and the checks on its
    // process would prove nothing.
    tools_.install("qlmanage", {.hang = true});
    const auto file = home_.write_text("Documents/a.txt", "a");
    ASSERT_TRUE(quicklook_preview(file.string(), DesktopServices::Finder));
    const auto first = quicklook_child_pid();
    ASSERT_TRUE(first);
    ASSERT_TRUE(quicklook_preview(home_.path().string(), DesktopServices::Finder));  // a folder previews like a file
    const auto second = quicklook_child_pid();
    ASSERT_TRUE(second);
    EXPECT_FALSE(process_exists(*first)) << "the first preview was killed and reaped";

    // The path is checked before the open preview is touched, so a refused path does not close it.
    EXPECT_EQ(quicklook_preview("/no/such", DesktopServices::Finder).error(), "Path does not exist: /no/such");
    EXPECT_EQ(quicklook_child_pid(), second) << "a failed preview leaves the open one alone";

    // Unlike a refused path, a failed launch comes after the old preview was closed. No child is
    // recorded afterwards, and the second process is gone.
    tools_.remove("qlmanage");
    EXPECT_TRUE(quicklook_preview(file.string(), DesktopServices::Finder).error().starts_with("Failed to launch QuickLook: "));
    EXPECT_EQ(quicklook_child_pid(), std::nullopt);
    EXPECT_FALSE(process_exists(*second));
    quicklook_close(DesktopServices::Finder);  // nothing open: nothing happens
}

TEST_F(FinderActions, VideosGoToQuickTimePlayer)
{
    tools_.install("open", {});
    const auto clip = home_.write_text("Movies/clip.MOV", "v");
    ASSERT_TRUE(quicklook_preview("~/Movies/clip.MOV", DesktopServices::Finder));
    EXPECT_EQ(tools_.calls("open").at(0).argv, (std::vector<std::string>{"-a", "QuickTime Player", clip.string()}));
    tools_.install("open", {.exit_code = 1});
    EXPECT_EQ(quicklook_preview(clip.string(), DesktopServices::Finder).error(), "QuickTime Player could not open this video");
}

TEST(SaveTextFile, WritesWhereTheUserChose)
{
    FakeHome home;
    shell::FakeShell shell;
    const auto target = home.path() / "Documents/out.csv";
    // One answer for each save below, in this order: a chosen file, a dismissed dialog, and a
    // relative path.
    shell.script_save_answer(target);
    shell.script_save_answer(std::nullopt);
    shell.script_save_answer(std::filesystem::path("relative.csv"));

    auto saved = save_text_file(shell, {"exports/report.csv", "a,b\n", "CSV", std::vector<std::string>{}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(*saved);
    EXPECT_EQ(core::read_file(target).value_or("?"), "a,b\n");
    // The comparison holds just for a successful result containing false: dismissing the dialog is
    // an outcome, not an error.
    EXPECT_EQ(save_text_file(shell, {"", "x", "CSV", std::nullopt}), false);
    EXPECT_TRUE(save_text_file(shell, {"", "x", std::nullopt, std::nullopt}).error().starts_with("Invalid save location: "));

    const auto dialogs = shell.save_dialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].suggested_name, "report.csv");
    ASSERT_TRUE(dialogs[0].filter);
    EXPECT_EQ(dialogs[0].filter->name, "CSV");
    // An empty extension list still gives a filter, named "CSV" with no extensions, whereas the
    // second request has no list at all and gets no filter.
    EXPECT_TRUE(dialogs[0].filter->extensions.empty());
    EXPECT_EQ(dialogs[1].suggested_name, "export.txt");
    EXPECT_FALSE(dialogs[1].filter) << "a name without extensions gives no filter";
}

}  // namespace
}  // namespace brisklane::app
