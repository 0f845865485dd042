// A volume's Trash shared with other users is opened and checked on its descriptors: the owner
// of a shared `.Trash` (or of a world-writable top folder) who keeps swapping the user's own
// Trash folder for one of theirs while cleans run never receives an item.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "safety/trash.h"
#include "safety/tree_at.h"
#include "support/exchange_loop.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/unprivileged.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using testing_support::FakeHome;

constexpr uid_t kSwapper = testing_support::kUnlistedUid;
// A check by path and a use by path met a swap between them in about one move of a thousand
// (with the shared `.Trash`) to three (with the world-writable top): enough moves to meet it.
constexpr int kMoves = 2000;

struct SwapCase {
    const char* name;
    bool shared_trash;  // a sticky `.Trash` of the swapper's; else a world-writable top folder
};
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }
class SwappedVolumeTrash : public testing::TestWithParam<SwapCase> {};

// A Trash of the swapper's named `name` in `dir`, open to everyone's writes, as bait.
void make_bait_trash(const fs::path& dir, const std::string& name)
{
    for (const char* part : {"", "files", "info"}) {
        const fs::path folder = dir / name / part;
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), kSwapper, kSwapper), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
}

// The names in the folder `dir` (held as O_PATH, however it is named now), read afresh.
std::expected<std::vector<std::string>, int> names_in(int dir)
{
    const UniqueFd listed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed)
        return std::unexpected(errno);
    return list_names_at(listed.get());
}

TEST_P(SwappedVolumeTrash, NoItemLandsInTheSwappersFolder)
{
    BRISKLANE_SKIP_UNLESS_ROOT("another user's process needs root");
    FakeHome home;
    const fs::path top = home.make_dir("volume");
    const testing_support::LoopVolume volume(top, 64);  // inodes for every item and its info file
    BRISKLANE_SKIP_UNLESS_MOUNTED(!volume.error().empty(), volume.error());
    const std::string uid = std::to_string(::geteuid());
    fs::path swapped_in;  // the folder the swapping happens in
    std::string own;      // the user's own Trash folder's name there
    if (GetParam().shared_trash) {
        swapped_in = top / ".Trash";
        fs::create_directory(swapped_in);
        ASSERT_EQ(::chown(swapped_in.c_str(), kSwapper, kSwapper), 0);
        ASSERT_EQ(::chmod(swapped_in.c_str(), 01777), 0);
        own = uid;
    } else {
        swapped_in = top;
        ASSERT_EQ(::chmod(top.c_str(), 0777), 0);
        own = ".Trash-" + uid;
    }
    make_bait_trash(swapped_in, "bait");
    const UniqueFd bait_files(::open((swapped_in / "bait/files").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd bait_info(::open((swapped_in / "bait/info").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(bait_files && bait_info);
    // The user's own Trash is there before the swapping starts, made by a first move.
    testing_support::write_text_file(top / "data/first.txt", "first");
    ASSERT_TRUE(trash_item_safely(top / "data/first.txt"));
    ASSERT_TRUE(fs::is_directory(swapped_in / own / "files"));

    const testing_support::ExchangeLoop swapper(swapped_in, own, "bait", kSwapper);
    ASSERT_EQ(swapper.error(), "");
    swapper.wait_for_swaps(100);
    for (int i = 0; i < kMoves; ++i) {
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        const fs::path item = top / "data" / fmt::format("private-{}.txt", i);
        testing_support::write_text_file(item, "private");
        (void)trash_item_safely(item);  // where it cannot go safely it stays, which is no fault
        const auto landed = names_in(bait_files.get());
        const auto described = names_in(bait_info.get());
        ASSERT_TRUE(landed && described);
        ASSERT_TRUE(landed->empty() && described->empty())
            << "move " << i << " put " << (landed->empty() ? described->front() : landed->front())
            << " into the swapper's folder";
    }
    EXPECT_GT(swapper.swaps(), kMoves) << "the swapping did not keep up with the moves";
}

INSTANTIATE_TEST_SUITE_P(Folders, SwappedVolumeTrash, testing::Values(
    SwapCase{"sticky_shared_trash_of_another_user", true},
    SwapCase{"world_writable_top_without_sticky_bit", false}),
    [](const testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::safety
