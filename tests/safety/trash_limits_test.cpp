// A move the system does not allow is told as failed and leaves nothing behind: no copy in the
// Trash, no session entry, no "Done" for an item that is still in its place.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner.h"
#include "platform/dir_walk.h"
#include "platform/fd_write.h"
#include "platform/unique_fd.h"
#include "safety/history.h"
#include "safety/trash.h"
#include "safety/tree_at.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/unprivileged.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using testing_support::FakeHome;

// `jvq delete <paths>` with this process's HOME: what it printed and how it ended.
core::RunOutput jvq_delete_paths(const std::vector<std::string>& paths)
{
    std::vector<std::string> arguments{"delete"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    auto run = core::run_with_timeout(core::Command{JVQ_EXECUTABLE, arguments, {}, {}, {}, core::ErrorOutput::Capture}, 60);
    EXPECT_TRUE(run) << "jvq did not end";
    return run.value_or(core::RunOutput{});
}

bool holds_nothing(const fs::path& dir)
{
    std::error_code ec;
    return !fs::exists(dir, ec) || fs::is_empty(dir, ec);
}

// Files on a volume mounted read-only cannot be removed: moving them into the home Trash would
// copy them there and leave them in place, and the session would list them as moved.
TEST(ReadOnlyVolume, NothingIsCopiedAndNothingIsRecordedAsMoved)
{
    FakeHome home;
    const testing_support::TmpfsVolume volume(home.path() / "card");
    BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the volume");
    std::vector<std::string> items;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        items.push_back(home.write_text(fs::path("card/DCIM") / name, name).string());
    const int remounted = ::mount(nullptr, volume.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    BRISKLANE_SKIP_UNLESS_MOUNTED(remounted != 0, "the volume remounted read-only");

    const core::RunOutput run = jvq_delete_paths(items);
    EXPECT_NE(run.wait_status, 0);
    EXPECT_NE(run.stderr_bytes.find("Read-only file system"), std::string::npos) << run.stderr_bytes;
    for (const std::string& item : items)
        EXPECT_TRUE(fs::exists(item)) << item;
    EXPECT_TRUE(holds_nothing(home.trash())) << "copies of what stayed in place went into the Trash";
    EXPECT_TRUE(holds_nothing(home.trash_info()));
    const auto sessions = list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    for (const CleanupSession& session : *sessions)
        EXPECT_TRUE(session.deleted_files.empty()) << "session " << session.session_id << " claims a move";
}

// Across volumes a move is a copy and a removal; when nothing of the original could be removed
// (here its folder does not let this user remove entries), the copy goes again and the move fails.
TEST(CopyAcrossVolumesWithoutRemoval, TakesTheCopyOutOfTheTrashAgain)
{
    FakeHome home;
    const testing_support::TmpfsVolume volume(home.path() / "volume");
    BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the item");
    // The volume cannot hold a Trash of the user the move runs as, so the move is a copy.
    testing_support::write_text_file(volume.path() / (".Trash-" + std::to_string(testing_support::kUnprivilegedUid)), "");
    const fs::path folder = volume.path() / "shared";
    const fs::path item = home.write_text("volume/shared/report.pdf", "report");
    testing_support::give_to_unprivileged_user(home.path());
    testing_support::give_to_unprivileged_user(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    testing_support::run_as_unprivileged([&] {
        const auto moved = trash_item_safely(item);
        EXPECT_FALSE(moved) << "moved as " << *moved;
        EXPECT_EQ(testing_support::read_text_file(item), "report");
        EXPECT_TRUE(holds_nothing(home.trash())) << "a copy of what stayed in place is in the Trash";
        EXPECT_TRUE(holds_nothing(home.trash_info()));
    });
}

// A path longer than the system takes (PATH_MAX, 4096 bytes) cannot be moved by its path; the
// user is told so, and the file stays where it is.
TEST(PathOverTheSystemLimit, IsNeverToldAsMoved)
{
    FakeHome home;
    const std::vector<std::string> names(24, std::string(200, 'd'));
    const UniqueFd home_fd(::open(home.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> way{"deep"};
    way.insert(way.end(), names.begin(), names.end());
    auto folder = platform::open_dir_at(home_fd.get(), way, platform::OnLink::Refuse, 0755);
    ASSERT_TRUE(folder) << "errno " << folder.error().error;
    {
        const UniqueFd file(::openat(folder->get(), "notes.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        ASSERT_TRUE(platform::write_all(file.get(), "notes"));
    }
    std::string path = (home.path() / "deep").string();
    for (const std::string& name : names)
        path += "/" + name;
    path += "/notes.txt";
    ASSERT_GT(path.size(), 4096u);

    const core::RunOutput run = jvq_delete_paths({path});
    EXPECT_NE(run.wait_status, 0) << run.stdout_bytes;
    EXPECT_EQ(run.stdout_bytes.find("Done"), std::string::npos) << run.stdout_bytes;
    EXPECT_NE(run.stderr_bytes.find("File name too long"), std::string::npos) << run.stderr_bytes;
    struct stat st {};
    EXPECT_EQ(::fstatat(folder->get(), "notes.txt", &st, AT_SYMLINK_NOFOLLOW), 0) << "the file left its place";
    EXPECT_TRUE(holds_nothing(home.trash()));
    // Removed through descriptors: no path-based removal reaches below 4096 bytes.
    ASSERT_TRUE(remove_tree_at(home_fd.get(), "deep"));
}

}  // namespace
}  // namespace brisklane::safety
