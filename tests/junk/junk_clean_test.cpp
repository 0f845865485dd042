#include <gtest/gtest.h>

#include <filesystem>

#include "junk/junk_clean.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"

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
