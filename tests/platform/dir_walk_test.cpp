/*
 * Exercises directory walks that go name by name from an open descriptor: down to a folder, to
 * entries beyond the path length limit, up through the parents, and up to the top of a volume.
 * Results are compared by file identity and not by path, because links and mounts let several
 * paths lead to one folder. The last two tests need a mount of their own.
 */
#include "platform/dir_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// stat follows links, so for "ln" this is the identity of a/b, which is what a followed walk must
// reach. The check is an EXPECT because the fatal ASSERT form cannot be used in a function that
// returns a value.
FileIdentity identity_at(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return identity_of(st);
}

// O_PATH gives a descriptor that only marks a place: it serves as the start of a walk and for
// fstat, but cannot list the folder.
UniqueFd open_path(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// at is the index of the name that stopped the walk: in a/c/d with c missing it is 1. It is not
// looked at when error is 0.
struct WalkCase {
    const char* name;
    const char* way;   // below the walk's start
    OnLink links;
    bool make;
    int error;          // 0: the walk reaches the folder
    std::size_t at;     // where it stopped
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
class OpenDirAt : public testing::TestWithParam<WalkCase> {};

// The start holds a/b, a link "ln" to a/b and a file "f".
TEST_P(OpenDirAt, ReachesTheFolderOrSaysWhereItStopped)
{
    const WalkCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir.path() / "a/b");
    fs::create_directory_symlink(dir.path() / "a/b", dir.path() / "ln");
    std::ofstream(dir.path() / "f") << "f";
    const UniqueFd start = open_path(dir.path());
    const std::vector<std::string> names = path_names(c.way);

    // The mode is both the permission for new folders and the switch for making them; without one
    // a missing name ends in ENOENT. Making must not weaken the link rule, so ln/x gives ELOOP
    // either way.
    auto opened = open_dir_at(start.get(), names, c.links, c.make ? std::optional<mode_t>(0755) : std::nullopt);
    if (c.error == 0) {
        ASSERT_TRUE(opened) << "stopped at " << opened.error().at << " with errno " << opened.error().error;
        struct stat st {};
        ASSERT_EQ(::fstat(opened->get(), &st), 0);
        EXPECT_EQ(identity_of(st), identity_at(dir.path() / c.way));
        return;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().error, c.error);
    EXPECT_EQ(opened.error().at, c.at);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenDirAt, testing::Values(
    WalkCase{"plain_folders",            "a/b",      OnLink::Refuse, false, 0,       0},
    WalkCase{"link_followed",            "ln",       OnLink::Follow, false, 0,       0},
    WalkCase{"link_refused",             "ln/x",     OnLink::Refuse, false, ELOOP,   0},
    WalkCase{"link_refused_when_making", "ln/x",     OnLink::Refuse, true,  ELOOP,   0},
    WalkCase{"file_on_the_way",          "f/x",      OnLink::Refuse, true,  ENOTDIR, 0},
    WalkCase{"missing",                  "a/c/d",    OnLink::Refuse, false, ENOENT,  1},
    WalkCase{"missing_made",             "a/c/d",    OnLink::Refuse, true,  0,       0}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST(LstatAnyLength, FindsAnEntryPastThePathLimit)
{
    TempDir dir;
    // 24 names of 200 characters with their slashes add 24 * 201 = 4824 to the path, past the 4096
    // limit, while each name stays under the 255 allowed for one. A plain lstat would answer
    // ENAMETOOLONG.
    const std::vector<std::string> names(24, std::string(200, 'n'));
    const UniqueFd start = open_path(dir.path());
    auto deep = open_dir_at(start.get(), names, OnLink::Refuse, 0755);
    ASSERT_TRUE(deep);
    // Made relative to the descriptor, since the full path is too long for mkdir.
    ASSERT_EQ(::mkdirat(deep->get(), "last", 0755), 0);
    std::string path = dir.path().string();
    for (const std::string& name : names)
        path += "/" + name;
    ASSERT_GT(path.size(), 4096u);

    const auto found = lstat_any_length(path + "/last");
    ASSERT_TRUE(found) << "errno " << found.error();
    EXPECT_TRUE(S_ISDIR(found->st_mode));
    // One absent entry lies past the limit and one before it; both must report ENOENT, not an
    // error about length.
    for (const std::string& missing : {path + "/none", dir.path().string() + "/gone"}) {
        const auto gone = lstat_any_length(missing);
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error(), ENOENT);
    }
}

// A bind mount shares its identity with its source: the walk up from inside it passes the
// folder the mount was made in, never the source's own parents.
TEST(AncestorIdentities, FollowTheWayTheFolderWasReached)
{
    TempDir dir;
    fs::create_directories(dir.path() / "secret/inner");
    fs::create_directories(dir.path() / "desk/bound");
    const testing_support::ScopedMount bind(dir.path() / "secret", dir.path() / "desk/bound");
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, "a bind mount in the test's own namespace");
    // Declared after the mount and so destroyed before it; a descriptor still open inside a mount
    // would keep it busy.
    const UniqueFd inner = open_path(dir.path() / "desk/bound/inner");

    const auto ancestors = ancestor_identities(inner.get());
    ASSERT_TRUE(ancestors);
    ASSERT_GE(ancestors->size(), 4u);
    // Entry 0 is the folder itself. The walk then goes inner, secret (the root of the mount),
    // desk, and ends at the root folder.
    EXPECT_EQ((*ancestors)[0], identity_at(dir.path() / "secret/inner"));
    EXPECT_EQ((*ancestors)[1], identity_at(dir.path() / "secret")) << "the mount's root is its source";
    EXPECT_EQ((*ancestors)[2], identity_at(dir.path() / "desk"));
    EXPECT_EQ(ancestors->back(), identity_at("/"));
}

// A tmpfs has a device number of its own, so the climb from a/b passes a, reaches the root of the
// volume after 2 levels and stops, as the next parent is on another device.
TEST(VolumeTopAt, IsTheHighestFolderOnTheSameDevice)
{
    TempDir dir;
    const testing_support::TmpfsVolume volume(dir.path() / "volume");
    BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs");
    // Created after the mount, so that the folders lie on the volume and not underneath it.
    fs::create_directories(volume.path() / "a/b");
    const UniqueFd deep = open_path(volume.path() / "a/b");

    auto top = volume_top_at(deep.get());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->levels, 2u);
    struct stat st {};
    ASSERT_EQ(::fstat(top->fd.get(), &st), 0);
    EXPECT_EQ(identity_of(st), identity_at(volume.path()));
    EXPECT_FALSE(on_read_only_mount(deep.get()));
}

}  // namespace
}  // namespace brisklane::platform
