#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/errcode.h"
#include "junk/home_junk.h"
#include "junk/junk_clean.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"
#include "support/junk_home.h"
#include "support/scoped_mount.h"
#include "support/trash_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

TEST(CleanJunkItems, DryRunOfNothingPreviewsNothingAndRecordsNoSession)
{
    FakeHome home;
    auto reply = clean_junk_items({}, true);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"paths":[],"total_bytes":0,"warnings":[]})");
    EXPECT_FALSE(fs::exists(home.app_data()));
}

TEST(CleanJunkItems, SuccessRepliesEmptyObjectWhileOtherCommandsReplyNull)
{
    FakeHome home;
    const auto a = home.write_sized("Projects/a.bin", 4096);
    const auto b = home.write_sized("Projects/b.bin", 4096);
    auto junk = clean_junk_items({a.string()}, false);
    ASSERT_TRUE(junk) << junk.error();
    EXPECT_EQ(junk->dump(), "{}");
    auto bulk = bulk_clean_category("large_files", {b.string()});
    ASSERT_TRUE(bulk) << bulk.error();
    EXPECT_TRUE(bulk->is_null());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

// A memory volume mounted on ~/.cache: its caches go into that volume's own Trash, where they
// are freed only once it is emptied, and the reply says how much waits there; an item of the
// home folder's volume beside them is no part of that.
TEST(CleanJunkItems, TellsWhatWaitsInTheTrashOfACacheFolderOnAVolumeOfItsOwn)
{
    FakeHome home;
    const testing_support::TmpfsVolume cache{home.path() / ".cache"};
    BRISKLANE_SKIP_UNLESS_MOUNTED(cache.error() != 0, "a tmpfs on ~/.cache");
    home.write_sized(".cache/thumbnails/large/a.png", 8192);
    home.write_sized(".cache/fontconfig/cache-8", 4096);
    const fs::path log = home.write_sized("Projects/build.log", 4096);
    const std::vector<std::string> paths{(home.path() / ".cache/thumbnails").string(),
                                         (home.path() / ".cache/fontconfig").string(), log.string()};

    auto reply = clean_junk_items(paths, false);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"volume_trash":[{"top":")" + (home.path() / ".cache").string() + R"(","bytes":12288}]})");
    const fs::path volume_trash = home.path() / (".cache/.Trash-" + std::to_string(::geteuid()));
    EXPECT_TRUE(fs::exists(volume_trash / "files/thumbnails"));
    EXPECT_TRUE(fs::exists(home.trash() / "build.log"));
}

// What this process holds open is in use, never junk: a cache folder holding the log it writes
// stays, the preview leaves it out and says why, and the reply names it.
TEST(CleanJunkItems, LeavesWhatThisProcessHoldsOpenInPlace)
{
    FakeHome home;
    const fs::path log = home.write_sized(".cache/app/run.log", 4096);
    const fs::path app = log.parent_path();
    const fs::path thumbnails = home.write_sized(".cache/thumbnails/a.png", 4096).parent_path();
    std::ofstream writing(log, std::ios::app);
    ASSERT_TRUE(writing);
    const std::vector<std::string> paths{app.string(), thumbnails.string()};

    auto preview = clean_junk_items(paths, true);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["paths"], core::Json::array({thumbnails.string()}));
    ASSERT_EQ((*preview)["warnings"].size(), 1U) << preview->dump();
    EXPECT_EQ(core::render_plain_error((*preview)["warnings"][0].get<std::string>()),
              "'app' stays in place: this app has it open.");

    auto cleaned = clean_junk_items(paths, false);
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(cleaned->dump(), R"({"in_use":[")" + app.string() + R"("]})");
    EXPECT_TRUE(fs::exists(log));
    EXPECT_FALSE(fs::exists(thumbnails));
}

// Cleaning the Trash row empties the home Trash for good, as the Trash view does: the desktop
// Trash's entries and their info files together, and ~/.Trash; nothing is moved into the Trash.
TEST(CleanJunkItems, TheTrashRowEmptiesBothTrashesWithTheirInfoFiles)
{
    FakeHome home;
    (void)testing_support::fill_both_trashes(home);
    const auto row = scan_trash(home.path(), std::atomic<bool>{false});
    ASSERT_EQ(row.size(), 1u);
    auto cleaned = clean_junk_items(junk_item_target_paths(row[0]), false);
    ASSERT_TRUE(cleaned) << cleaned.error();
    for (const fs::path& emptied : {home.legacy_trash(), home.trash(), home.trash_info()})
        EXPECT_TRUE(fs::is_directory(emptied) && fs::is_empty(emptied)) << emptied;
}

// A Trash folder swapped for a link between the scan and the clean is refused whole, and what
// the link points at stays.
TEST(CleanJunkItems, TheTrashRowRefusesALinkPlantedAfterTheScan)
{
    FakeHome home;
    (void)testing_support::fill_both_trashes(home);
    const auto row = scan_trash(home.path(), std::atomic<bool>{false});
    ASSERT_EQ(row.size(), 1u);
    testing_support::plant_trash_link(home, ".Trash");
    auto cleaned = clean_junk_items(junk_item_target_paths(row[0]), false);
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error(), "Refusing to empty the Trash: " + home.legacy_trash().string()
                                   + " is a symbolic link, not a folder. Nothing was deleted.");
    EXPECT_TRUE(fs::exists(home.path() / "Documents/planted/old.bin"));
}

TEST(MoveToTrash, ExpandsTildeAndReportsDanglingLinksAsMissing)
{
    FakeHome home;
    const auto file = home.write_sized("Projects/c.bin", 4096);
    auto moved = move_to_trash("~/Projects/c.bin");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(moved->is_null());
    EXPECT_FALSE(fs::exists(file));

    fs::create_symlink(home.path() / "nowhere", home.path() / "Projects/dangling");
    auto dangling = move_to_trash("~/Projects/dangling");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), "Path does not exist: " + (home.path() / "Projects/dangling").string());
}

// What the Junk view's button adds up (the listed sizes of the ticked rows) and what the dry run
// of the same rows reports must be one figure. The fixture's sparse large download is 50 MiB long
// but holds one block; an old installer that is also a large download is listed in two places.
TEST(ScanSystemJunk, ListedSizesAddUpToTheDryRunOfTheSameRows)
{
    testing_support::JunkFixtureHome fixture;
    const auto installer = fixture.home() / "Downloads/Big Setup.dmg";
    testing_support::write_file_of_size(installer, 60'000'000);
    testing_support::set_mtime(installer, fixture.built_at() - 40 * 86'400);

    auto reply = scan_system_junk(true, std::nullopt);
    ASSERT_TRUE(reply) << reply.error();
    std::vector<std::string> every_path;
    std::uint64_t every_size = 0;
    auto check = [](const std::string& what, const std::vector<std::string>& paths, std::uint64_t listed) {
        auto preview = clean_junk_items(paths, true);
        ASSERT_TRUE(preview) << preview.error();
        EXPECT_EQ((*preview)["total_bytes"].get<std::uint64_t>(), listed) << what;
    };
    for (const auto& category : *reply) {
        std::vector<std::string> paths;
        std::uint64_t listed = 0;
        for (const auto& item : category["items"]) {
            listed += item["size"].get<std::uint64_t>();
            for (const auto& path : item.contains("targets") ? item["targets"] : core::Json::array({item["path"]}))
                paths.push_back(path.get<std::string>());
        }
        check(category["id"].get<std::string>(), paths, listed);
        every_path.insert(every_path.end(), paths.begin(), paths.end());
        every_size += listed;
    }
    check("every row", every_path, every_size);
}

TEST(ScanSystemJunk, LeavesNoRegistryEntryBehind)
{
    FakeHome home;
    auto reply = scan_system_junk(false, "junk-scan-1");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->size(), 14u);
    EXPECT_FALSE(storage::cancel_scan("junk-scan-1"));
}

}  // namespace
}  // namespace brisklane::junk
