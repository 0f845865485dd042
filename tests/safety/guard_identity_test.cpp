// The guard judges an item by what it is on disk as well as by its path: a protected folder
// reached through a bind mount, and the Trash folders themselves, are never moved into the Trash.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner.h"
#include "safety/trash.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::ScopedMount;

// `jvq delete <path>` as a user runs it, with this process's HOME: its exit status.
int jvq_delete(const fs::path& path)
{
    const auto run = core::run_with_timeout(core::Command{JVQ_EXECUTABLE, {"delete", path.string()}, {}, {}, {}}, 60);
    return run ? run->wait_status : -1;
}

struct BindCase {
    const char* name;
    const char* source;  // bound at `target`, both below the home folder
    const char* target;
    const char* item;  // what `jvq delete` is given, below the home folder
    bool may_go;
    const char* kept;  // a file that must still be at its place when the item may not go
};
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }
class BoundFolder : public testing::TestWithParam<BindCase> {};

TEST_P(BoundFolder, IsJudgedByWhatItIs)
{
    const BindCase& c = GetParam();
    FakeHome home;
    home.write_text(".ssh/id_ed25519", "private key");
    home.write_text(".local/share/keyrings/login.keyring", "keyring");
    home.write_text("Downloads/movie.mov", "movie");
    home.make_dir(c.target);
    const ScopedMount bind(home.path() / c.source, home.path() / c.target);
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, "a bind mount in the test's own namespace");

    const fs::path item = home.path() / c.item;
    const int status = jvq_delete(item);
    if (c.may_go) {
        EXPECT_EQ(status, 0) << "a bind mount of a folder that may be cleaned blocked the move";
        EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
        return;
    }
    EXPECT_NE(status, 0) << "jvq said it moved " << item;
    EXPECT_EQ(testing_support::read_text_file(home.path() / c.kept), c.kept == std::string(".ssh/id_ed25519") ? "private key" : "keyring");
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(home.trash(), ec) || fs::is_empty(home.trash(), ec)) << "something went into the Trash";
}

INSTANTIATE_TEST_SUITE_P(Mounts, BoundFolder, testing::Values(
    BindCase{"key_through_bound_ssh_folder", ".ssh", "Desktop/ssh-bind", "Desktop/ssh-bind/id_ed25519", false, ".ssh/id_ed25519"},
    BindCase{"ssh_folder_through_bound_home", ".", "Desktop/home-bind", "Desktop/home-bind/.ssh", false, ".ssh/id_ed25519"},
    BindCase{"keyring_through_bound_data_folder", ".local/share", "Desktop/share-bind",
             "Desktop/share-bind/keyrings/login.keyring", false, ".local/share/keyrings/login.keyring"},
    BindCase{"file_through_bound_downloads", "Downloads", "Desktop/dl", "Desktop/dl/movie.mov", true, nullptr}),
    [](const testing::TestParamInfo<BindCase>& info) { return info.param.name; });

// The Trash folders hold what the desktop lists and puts back: moving one into the Trash (or its
// `info` into its own `files`) would lose every item's way back.
struct TrashFolderCase {
    const char* name;
    const char* item;  // below the home folder; "@" stands for the volume's top folder
};
void PrintTo(const TrashFolderCase& c, std::ostream* os) { *os << c.name; }
class TrashFolderMove : public testing::TestWithParam<TrashFolderCase> {};

TEST_P(TrashFolderMove, IsRefusedAndLeavesItWhole)
{
    FakeHome home;
    const testing_support::TmpfsVolume volume(home.path() / "volume");
    BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the volume's Trash");
    fs::create_directory(volume.path() / ".Trash");
    ::chmod((volume.path() / ".Trash").c_str(), 01777);
    // A first move on each volume makes its Trash; the later ones make `.Trash-<uid>` beside it.
    ASSERT_TRUE(trash_item_safely(home.write_text("Documents/a.txt", "a")));
    testing_support::write_text_file(volume.path() / "b.txt", "b");
    ASSERT_TRUE(trash_item_safely(volume.path() / "b.txt"));
    fs::create_directories(home.legacy_trash() / "old");
    const std::string uid = std::to_string(::geteuid());
    const fs::path own_trash = volume.path() / (".Trash-" + uid);
    for (const char* part : {"", "/files", "/info"})
        fs::create_directories(own_trash.string() + part);

    std::string path = GetParam().item;
    if (path.starts_with('@'))
        path.replace(0, 1, volume.path().string());
    else
        path = (home.path() / path).string();
    if (const auto at = path.find("<uid>"); at != std::string::npos)
        path.replace(at, 5, uid);
    ASSERT_TRUE(fs::exists(path)) << path;

    const auto moved = trash_item_safely(path);
    EXPECT_FALSE(moved) << path << " went into the Trash as " << *moved;
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(home.trash_info() / "a.txt.trashinfo")) << "the home Trash lost an item's way back";
    EXPECT_TRUE(fs::exists(volume.path() / ".Trash" / uid / "info/b.txt.trashinfo")) << "the volume's Trash lost one";
}

INSTANTIATE_TEST_SUITE_P(Folders, TrashFolderMove, testing::Values(
    TrashFolderCase{"home_trash", ".local/share/Trash"},
    TrashFolderCase{"home_trash_files", ".local/share/Trash/files"},
    TrashFolderCase{"home_trash_info", ".local/share/Trash/info"},
    TrashFolderCase{"home_trash_info_file", ".local/share/Trash/info/a.txt.trashinfo"},
    TrashFolderCase{"legacy_trash", ".Trash"},
    TrashFolderCase{"shared_volume_trash", "@/.Trash"},
    TrashFolderCase{"own_folder_of_shared_volume_trash", "@/.Trash/<uid>"},
    TrashFolderCase{"info_of_shared_volume_trash", "@/.Trash/<uid>/info"},
    TrashFolderCase{"per_user_volume_trash", "@/.Trash-<uid>"},
    TrashFolderCase{"per_user_volume_trash_files", "@/.Trash-<uid>/files"}),
    [](const testing::TestParamInfo<TrashFolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::safety
