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
#include "support/fake_home.h"
#include "support/gio_trash.h"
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

std::string text_of(const fs::path& path) { return testing_support::read_text_file(path); }

TEST(DesktopTrash, GioListsWhatJvqDeleteMovedWithItsPathAndPutsItBack)
{
    testing_support::require_gio();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure() || !testing_support::gio_test_body_runs_here())
        return;
    FakeHome home;
    const fs::path file = home.write_text("Documents/Q3 report #1.txt", "figures\n");

    ASSERT_EQ(run_jvq({"delete", file.string()}), 0);
    ASSERT_FALSE(fs::exists(file));
    EXPECT_EQ(text_of(home.trash() / file.filename()), "figures\n");

    const auto listing = testing_support::gio_trash({"--list"});
    ASSERT_TRUE(listing) << "gio trash --list failed";
    const auto location = listed_location(*listing, file);
    ASSERT_TRUE(location) << "the desktop's Trash does not show " << file << ":\n" << *listing;

    ASSERT_TRUE(testing_support::gio_trash({"--restore", *location})) << "gio trash --restore " << *location;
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
