// The file actions, previews and settings panes of a Linux desktop, against stand-in services on
// a session bus of the test's own and stand-in tools.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/desktop_actions.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/wire_path.h"
#include "registered_commands.h"
#include "session_bus_stand_in.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/junk_home.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;
using testing_support::PrivateSessionBus;
using testing_support::ScopedEnv;
using testing_support::StandInService;

using PathAction = std::expected<void, std::string> (*)(std::string_view, DesktopServices);

// The stand-in gio's URI argument as the bytes it names.
std::string gio_target(const testing_support::FakeToolCall& call)
{
    // The recorded argv leaves out the program name, so `open` is its first entry. The count is a
    // soft check; on a shorter argv the `at` calls throw, which gtest reports as a failure of this
    // test instead of reading past the end.
    EXPECT_EQ(call.argv.size(), 2u);
    EXPECT_EQ(call.argv.at(0), "open");
    auto path = testing_support::path_of_file_uri(call.argv.at(1));
    EXPECT_TRUE(path) << call.argv.at(1) << " is no file URI";
    return path.value_or("");
}

// A home with a real file whose name is not UTF-8 and holds what URIs and option parsers read
// specially, on a session bus of its own with nothing on it yet.
class LinuxDesktop : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a bus that did not start is
    // reported once with its reason.
    void SetUp() override { ASSERT_TRUE(bus_.error().empty()) << bus_.error(); }

    testing_support::FakeHome home_;
    FakeTools tools_;
    // Must stay above `bus_env_`, whose initialiser reads the address. Members are destroyed in
    // reverse, so the variable goes before the bus it names.
    PrivateSessionBus bus_;
    ScopedEnv bus_env_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
    // Each odd part can break a different step: the leading `-` reads as an option, the lone byte
    // E9 is not valid UTF-8, `#` and `?` end the path part of a URI, and an unescaped `%41` would
    // decode to `A`.
    const fs::path file_ = home_.write_text("Documents/-caf\xe9 #1 %41?.txt", "x");
    const std::string folder_ = (home_.path() / "Documents").string();
};

struct BusCase {
    const char* name;
    PathAction action;
    bool previewer;      // else the file manager
    const char* method;  // what the service must receive
    bool folder;         // it receives the file's folder, not the file
};
// gtest finds this by argument lookup and prints the row's name in failures instead of the
// struct's raw bytes.
void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }
class ServiceOnTheBus : public LinuxDesktop, public testing::WithParamInterface<BusCase> {};

TEST_P(ServiceOnTheBus, ReceivesTheExactBytes)
{
    const BusCase& c = GetParam();
    // Installed only to record: if an action fell back although the service answers, the call
    // would show up in the last check.
    tools_.install("gio", {});
    StandInService service(bus_.address(),
        c.previewer ? testing_support::previewer_spec() : testing_support::file_manager_spec());
    ASSERT_TRUE(service.error().empty()) << service.error();

    auto done = c.action(file_.string(), DesktopServices::Freedesktop);
    ASSERT_TRUE(done) << done.error();
    // Asks for the calls of this one method, so a call to a different method of the service does
    // not count. The size is asserted before `calls[0]` is read.
    const auto calls = service.wait_for(c.method, 1);
    ASSERT_EQ(calls.size(), 1u);
    // The whole list is compared, so an extra path fails too. The `enclosing_folder` row expects
    // the Documents folder, the other three the file itself.
    EXPECT_EQ(calls[0].file_paths, std::vector<std::string>{c.folder ? folder_ : file_.string()});
    EXPECT_TRUE(tools_.calls("gio").empty()) << "the service answered, so nothing else opens";
}

// The lambda turns the row's name into the test's suffix, as in `ReceivesTheExactBytes/reveal`.
// gtest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Actions, ServiceOnTheBus, testing::Values(
    BusCase{"reveal", reveal_in_finder, false, "ShowItems", false},
    BusCase{"get_info", get_info, false, "ShowItemProperties", false},
    BusCase{"enclosing_folder", open_enclosing_folder, false, "ShowFolders", true},
    BusCase{"preview", quicklook_preview, true, "ShowFile", false}),
    [](const testing::TestParamInfo<BusCase>& info) { return info.param.name; });

// `status_error` is the whole reply, while `start_error` is only its beginning, because the test
// appends the system's own text for a missing program.
struct FallbackCase {
    const char* name;
    PathAction action;
    bool folder;                  // gio opens the file's folder, not the file
    const char* status_error;     // when gio exits with 2
    const char* start_error;      // the start of the reply when gio is missing
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
class NoServiceOnTheBus : public LinuxDesktop, public testing::WithParamInterface<FallbackCase> {};

TEST_P(NoServiceOnTheBus, TheDefaultApplicationOpensInstead)
{
    const FallbackCase& c = GetParam();
    tools_.install("gio", {});
    auto done = c.action(file_.string(), DesktopServices::Freedesktop);
    ASSERT_TRUE(done) << done.error();
    const auto calls = tools_.calls("gio");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(gio_target(calls[0]), c.folder ? folder_ : file_.string());

    tools_.install("gio", {.exit_code = 2});
    EXPECT_EQ(c.action(file_.string(), DesktopServices::Freedesktop).error(), c.status_error);
    // With the program gone, the start itself fails and there is no exit status to report; the
    // reply then carries the text and number of ENOENT, which is 2.
    tools_.remove("gio");
    const auto missing = c.action(file_.string(), DesktopServices::Freedesktop);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string(c.start_error) + "No such file or directory (os error 2)");
}

// The three file manager actions fall back to opening the folder, while `preview` and `open` hand
// over the file. Only `preview` puts its prefix before an exit status too; the others reply with
// the bare status.
INSTANTIATE_TEST_SUITE_P(Actions, NoServiceOnTheBus, testing::Values(
    FallbackCase{"reveal", reveal_in_finder, true, "gio exited with status 2", "Failed to open the file manager: "},
    FallbackCase{"get_info", get_info, true, "gio exited with status 2", "Failed to open Get Info: "},
    FallbackCase{"enclosing_folder", open_enclosing_folder, true, "gio exited with status 2",
        "Failed to open folder: "},
    FallbackCase{"preview", quicklook_preview, false, "Failed to open a preview: gio exited with status 2",
        "Failed to open a preview: "},
    FallbackCase{"open", open_path, false, "gio exited with status 2", "Failed to open: "}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// Same exit status as in the `open` row above, but now a file manager is on the bus. The action
// then reveals the file and still returns an error, so that the user learns why no application
// came up.
TEST_F(LinuxDesktop, OpenRevealsWhatNoApplicationOpens)
{
    tools_.install("gio", {.exit_code = 2});
    StandInService file_manager(bus_.address(), testing_support::file_manager_spec());
    ASSERT_TRUE(file_manager.error().empty()) << file_manager.error();
    // The name is quoted byte for byte, with the lone E9 left as it is and neither replaced nor
    // escaped.
    EXPECT_EQ(open_path(file_.string(), DesktopServices::Freedesktop).error(),
        "No application is set to open \u201c-caf\xe9 #1 %41?.txt\u201d. Revealed it in the file manager instead \u2014 "
        "right-click it there to choose an app.");
    const auto shown = file_manager.wait_for("ShowItems", 1);
    // The message claims that the file was revealed, so the test also checks that the file manager
    // really got it.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].file_paths, std::vector<std::string>{file_.string()});
}

TEST_F(LinuxDesktop, VideosGoToTheirDefaultApplication)
{
    tools_.install("gio", {});
    // A previewer is present on purpose: other files would go to it, so its empty call list shows
    // that the file type decided the route.
    StandInService previewer(bus_.address(), testing_support::previewer_spec());
    const auto clip = home_.write_text("Movies/clip.MOV", "v");
    // Covers two more rules at once: `~` expands to the home folder, and the upper-case `.MOV`
    // still counts as a video.
    ASSERT_TRUE(quicklook_preview("~/Movies/clip.MOV", DesktopServices::Freedesktop));
    ASSERT_EQ(tools_.calls("gio").size(), 1u);
    EXPECT_EQ(gio_target(tools_.calls("gio")[0]), clip.string());
    EXPECT_TRUE(previewer.calls().empty()) << "a video plays in its player, not in the previewer";
    // For a video a failing gio gives a message of its own, without the "Failed to open a preview"
    // prefix that other files get.
    tools_.install("gio", {.exit_code = 4});
    EXPECT_EQ(quicklook_preview(clip.string(), DesktopServices::Freedesktop).error(), "No application could open this video");
}

TEST_F(LinuxDesktop, ClosingClosesThePreviewersWindowOnlyWhenItShowsOurs)
{
    tools_.install("gio", {});
    // Nothing has been previewed and no previewer is on the bus, so this close has nothing to act
    // on and must simply return.
    quicklook_close(DesktopServices::Freedesktop);
    {
        // The inner block bounds the service's life: its destructor takes the previewer off the
        // bus, which the preview after the block depends on.
        StandInService previewer(bus_.address(), testing_support::previewer_spec());
        ASSERT_TRUE(quicklook_preview(file_.string(), DesktopServices::Freedesktop));
        quicklook_close(DesktopServices::Freedesktop);
        // The first close has used up the open preview, so the second must send nothing.
        quicklook_close(DesktopServices::Freedesktop);
        EXPECT_EQ(previewer.wait_for("Close", 1).size(), 1u) << "one preview, one close";
        // The two calls are one ShowFile and one Close; a repeated Close would make three.
        EXPECT_EQ(previewer.calls().size(), 2u);
    }
    ASSERT_TRUE(quicklook_preview(file_.string(), DesktopServices::Freedesktop)) << "no previewer: the default application";
    // One call in total also shows that the preview inside the block did not go to gio.
    EXPECT_EQ(tools_.calls("gio").size(), 1u);
}

// The real gio, with the user's default application for text files set to a recorder: the
// file's own bytes reach the application GIO starts for it.
TEST_F(LinuxDesktop, TheDefaultApplicationReceivesTheExactBytes)
{
    ASSERT_TRUE(fs::exists("/usr/bin/gio")) << "scripts/setup installs libglib2.0-bin";
    // These variables must be set before `open_path`, since the started gio inherits them.
    // Settings and applications then come from the test's home rather than from the account
    // running the test, while /usr/share keeps the system's MIME database within reach.
    const ScopedEnv config("XDG_CONFIG_HOME", (home_.path() / ".config").string());
    const ScopedEnv data("XDG_DATA_HOME", (home_.path() / ".local/share").string());
    const ScopedEnv data_dirs("XDG_DATA_DIRS", std::string("/usr/share"));
    const fs::path opened = home_.path() / "opened";
    // The script writes to a `.part` file and renames it when finished, so the polling loop below
    // cannot see a half-written result. `printf '%s'` adds no newline, which lets the content be
    // compared with the path directly.
    const auto recorder = home_.write_text("recorder.sh",
        "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part' && mv '" + opened.string() + ".part' '"
            + opened.string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    // `%f` is replaced by a single local path, not a URI, so the recorder gets the name as plain
    // bytes in `$1`.
    home_.write_text(".local/share/applications/recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() + " %f\nMimeType=text/plain;\n");
    home_.write_text(".config/mimeapps.list", "[Default Applications]\ntext/plain=recorder.desktop\n");

    ASSERT_TRUE(open_path(file_.string(), DesktopServices::Freedesktop));
    // GIO returns once it started the application; what the application does comes after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for at most 30 s on the steady clock, which a change of the system time
    // does not move. If time runs out, the read fails and the replacement text below explains the
    // mismatch.
    while (!fs::exists(opened) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(core::read_file(opened).value_or("(the recorder never ran)"), file_.string());
}

// In each row exactly one of `panel` and `error` is null, and the test chooses its branch by
// `error`.
struct PaneCase {
    const char* name;
    const char* pane;
    const char* panel;  // the argument GNOME's Settings gets; nullptr: nothing runs
    const char* error;  // nullptr: success
};
void PrintTo(const PaneCase& c, std::ostream* os) { *os << c.name; }
class GnomeSettingsPane : public testing::TestWithParam<PaneCase> {};

TEST_P(GnomeSettingsPane, OpensItsPanelOrSaysThereIsNone)
{
    const PaneCase& c = GetParam();
    FakeTools tools;
    tools.install("gnome-control-center", {});
    const auto opened = open_settings_pane(c.pane, DesktopServices::Freedesktop);
    // Read before the branch, because a refused pane must also prove that the settings program was
    // not started.
    const auto calls = tools.calls("gnome-control-center");
    if (c.error != nullptr) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        EXPECT_TRUE(calls.empty());
        return;
    }
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(calls.size(), 1u);
    // The panel name has to be the only argument.
    EXPECT_EQ(calls[0].argv, std::vector<std::string>{c.panel});
}

// Pane names are the page's and may differ from GNOME's: `apple-account` opens `online-accounts`
// and `general` opens `info-overview`. The match is case-sensitive, so `BLUETOOTH` is unknown,
// unlike `bluetooth`.
INSTANTIATE_TEST_SUITE_P(Panes, GnomeSettingsPane, testing::Values(
    PaneCase{"bluetooth", "bluetooth", "bluetooth", nullptr},
    PaneCase{"account", "apple-account", "online-accounts", nullptr},
    PaneCase{"general", "general", "info-overview", nullptr},
    PaneCase{"notifications", "notifications", "notifications", nullptr},
    PaneCase{"backup", "time-machine", nullptr, "This desktop has no backup settings."},
    PaneCase{"updates", "software-update", nullptr, "This desktop has no software update settings."},
    PaneCase{"erase", "transfer-reset", nullptr, "This desktop has no setting that erases the computer."},
    PaneCase{"all_files", "full-disk-access", nullptr,
        "This desktop has no setting for access to all files: programs can read whatever your user account can."},
    PaneCase{"other_case", "BLUETOOTH", nullptr, "Unknown settings pane: BLUETOOTH"}),
    [](const testing::TestParamInfo<PaneCase>& info) { return info.param.name; });

// A program that starts and exits with 1 gives the plain sentence; one that cannot be started adds
// the system's reason.
TEST(GnomeSettings, AFailedStartIsReported)
{
    FakeTools tools;
    tools.install("gnome-control-center", {.exit_code = 1});
    EXPECT_EQ(open_settings_pane("bluetooth", DesktopServices::Freedesktop).error(), "Couldn't open Settings.");
    tools.remove("gnome-control-center");
    EXPECT_EQ(open_settings_pane("bluetooth", DesktopServices::Freedesktop).error(),
        "Couldn't open Settings: No such file or directory (os error 2)");
}

// The page sends a name that is not UTF-8 in its wire form; the command acts on its bytes.
class LinuxDesktopCommands : public RegisteredCommandsTest {
protected:
    // Declared before `bus_env_`, which needs its address. This fixture has no SetUp check, so a
    // test has to look at `bus_.error()` itself.
    PrivateSessionBus bus_;
    ScopedEnv bus_env_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
};

TEST_F(LinuxDesktopCommands, RevealReachesTheFileManagerWithTheExactPath)
{
    ASSERT_TRUE(bus_.error().empty()) << bus_.error();
    StandInService file_manager(bus_.address(), testing_support::file_manager_spec());
    ASSERT_TRUE(file_manager.error().empty()) << file_manager.error();
    const auto file = home_.write_text("Downloads/r\xe9sum\xe9.pdf", "pdf");
    // JSON text must be UTF-8, so the raw name cannot go in as it is. The wire form carries each
    // E9 byte as a NUL followed by the digits `E9`, and the command must turn that back into the
    // byte before the file manager sees the path.
    const std::string args = core::Json{{"path", core::wire_path(file.string())}}.dump();

    const auto [ok, reply] = call("reveal_in_finder", args);
    ASSERT_TRUE(ok) << reply;
    // A command that succeeds without a result answers with JSON null.
    EXPECT_EQ(reply, "null");
    const auto shown = file_manager.wait_for("ShowItems", 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].file_paths, std::vector<std::string>{file.string()});
}

}  // namespace
}  // namespace brisklane::app
