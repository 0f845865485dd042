// What `jvq delete` moves is in the desktop's Trash: GIO (GNOME Files' own library) lists it with
// its original path and puts it back, an item on a second volume goes to that volume's Trash
// without a copy, and History restores both.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runner.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/child_test.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

constexpr std::uint32_t kToolSeconds = 60;

// A jvq run with this process's HOME; its exit status, or -1 when it did not end by itself.
int run_jvq(std::vector<std::string> arguments)
{
    const auto run = core::run_with_timeout(core::Command{JVQ_EXECUTABLE, std::move(arguments), {}, {}, {}}, kToolSeconds);
    return run ? run->wait_status : -1;
}

// A folder of a session bus: its configuration, and its socket rather than in /tmp, where later
// tests would find it. Its path stays short, since a socket's path has at most 107 bytes.
class BusFolder {
public:
    BusFolder()
    {
        char name[] = "/tmp/bl-bus-XXXXXX";
        if (::mkdtemp(name) != nullptr)
            path_ = name;
    }
    BusFolder(const BusFolder&) = delete;
    BusFolder& operator=(const BusFolder&) = delete;
    ~BusFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

fs::path private_bus_config(const fs::path& dir)
{
    const fs::path config = dir / "session.conf";
    testing_support::write_text_file(config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + dir.string() + "</listen>\n"
        "  <standard_session_servicedirs/>\n"
        "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    return config;
}

// `gio trash <arguments>` in a D-Bus session of its own, where GVfs serves the trash:// location
// from the folders of this process's HOME. The session runs in a process namespace of its own,
// so the GVfs daemons it starts end with it, and its bus lies in a folder of its own: nothing of
// it outlives the call. Its standard output, or nothing when it failed.
std::optional<std::string> gio_trash(const std::vector<std::string>& arguments)
{
    const BusFolder bus;
    const fs::path config = private_bus_config(bus.path());
    std::vector<std::string> command{"--pid", "--fork", "--kill-child", "--", "/usr/bin/dbus-run-session",
                                     "--config-file=" + config.string(), "--", "/usr/bin/gio", "trash"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = core::run_with_timeout(core::Command{"/usr/bin/unshare", command, {}, {}, {}}, kToolSeconds);
    if (!run || run->wait_status != 0)
        return std::nullopt;
    return run->stdout_bytes;
}

// The trash:// location `gio trash --list` gives for the item that came from `original`.
std::optional<std::string> listed_location(const std::string& listing, const fs::path& original)
{
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    const std::string tail = fmt::format("\t{}\n", original.string());
    const std::size_t at = listing.find(tail);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t start = listing.rfind('\n', at);
    return listing.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
}

// GIO, GVfs's trash backend and a process namespace for them, which needs root (as CI has).
void require_gio()
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the GVfs daemons need a process namespace of their own, which needs root";
    for (const char* tool : {"/usr/bin/gio", "/usr/bin/dbus-run-session", "/usr/libexec/gvfsd-trash", "/usr/bin/unshare"}) {
        if (fs::exists(tool))
            continue;
        if (testing_support::mounts_are_required())
            GTEST_FAIL() << tool << " is missing (scripts/setup installs it)";
        GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    }
}

std::string text_of(const fs::path& path) { return testing_support::read_text_file(path); }

TEST(DesktopTrash, GioListsWhatJvqDeleteMovedWithItsPathAndPutsItBack)
{
    require_gio();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    // Run apart: after GVfs served this home, a later test of this process read another home's
    // caches wrongly; a process of its own keeps whatever that is from the others.
    if (!testing_support::in_test_child()) {
        const auto child = testing_support::rerun_in_child({}, {}, 2 * kToolSeconds);
        ASSERT_TRUE(child) << "the test's own process did not end";
        EXPECT_EQ(child->wait_status, 0) << child->stdout_bytes;
        // The summary line, which brief output (as CTest asks for) keeps too: a skipped body passes none.
        EXPECT_NE(child->stdout_bytes.find("[  PASSED  ] 1 test."), std::string::npos)
            << "the body did not run:\n" << child->stdout_bytes;
        return;
    }
    FakeHome home;
    const fs::path file = home.write_text("Documents/Q3 report #1.txt", "figures\n");

    ASSERT_EQ(run_jvq({"delete", file.string()}), 0);
    ASSERT_FALSE(fs::exists(file));
    EXPECT_EQ(text_of(home.trash() / file.filename()), "figures\n");

    const auto listing = gio_trash({"--list"});
    ASSERT_TRUE(listing) << "gio trash --list failed";
    const auto location = listed_location(*listing, file);
    ASSERT_TRUE(location) << "the desktop's Trash does not show " << file << ":\n" << *listing;

    ASSERT_TRUE(gio_trash({"--restore", *location})) << "gio trash --restore " << *location;
    EXPECT_EQ(text_of(file), "figures\n");
    EXPECT_TRUE(fs::is_empty(home.trash()));
    EXPECT_TRUE(fs::is_empty(home.trash_info())) << "the desktop left the item's info behind";
}

TEST(DesktopTrash, AnItemOnASecondVolumeGoesToThatVolumesTrashAndHistoryRestoresBoth)
{
    FakeHome home;
    const testing_support::LoopVolume volume(home.make_dir("volume"));
    BRISKLANE_SKIP_UNLESS_MOUNTED(!volume.error().empty(), volume.error());
    const fs::path far = home.path() / "volume/data/scan.raw";
    testing_support::write_text_file(far, "pixels\n");
    const fs::path near = home.write_text("Downloads/notes.txt", "words\n");
    struct stat before {};
    ASSERT_EQ(::stat(far.c_str(), &before), 0);

    ASSERT_EQ(run_jvq({"delete", far.string(), near.string()}), 0);

    const fs::path volume_trash = home.path() / ("volume/.Trash-" + std::to_string(::geteuid()));
    struct stat after {};
    ASSERT_EQ(::stat((volume_trash / "files/scan.raw").c_str(), &after), 0) << "not in the volume's own Trash";
    EXPECT_EQ(after.st_ino, before.st_ino) << "copied instead of moved";
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_NE(text_of(volume_trash / "info/scan.raw.trashinfo").find("\nPath=data/scan.raw\n"), std::string::npos)
        << "a volume's Trash names the path below the volume's top";
    EXPECT_EQ(text_of(home.trash() / "notes.txt"), "words\n");

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    auto report = safety::restore_session_report(sessions->front().session_id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, 2u);
    EXPECT_EQ(text_of(far), "pixels\n");
    EXPECT_EQ(text_of(near), "words\n");
    EXPECT_TRUE(fs::is_empty(volume_trash / "info"));
    EXPECT_TRUE(fs::is_empty(home.trash_info()));
}

}  // namespace
}  // namespace brisklane::cli
