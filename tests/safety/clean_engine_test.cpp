#include "safety/clean_engine.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "safety/duplicate_registry.h"
#include "core/file_read.h"
#include "safety/history.h"
#include "support/fake_home.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

class CleanPaths : public testing::Test {
protected:
    FakeHome home;

    std::vector<CleanupSession> sessions() { return list_cleanup_history().value(); }
};

TEST_F(CleanPaths, NothingToMoveLeavesNoHistory)
{
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{}, std::vector<std::string>{(home.path() / "missing").string()}}) {
        const CleanOutcome outcome = clean_paths(paths, "junk");
        EXPECT_EQ(outcome.bytes_freed, 0u);
        EXPECT_FALSE(outcome.message);
    }
    EXPECT_TRUE(sessions().empty());
}

TEST_F(CleanPaths, ProtectedItemsAreSkippedAndTheirPendingSessionRemoved)
{
    const std::string documents = (home.path() / "Documents").string();
    const CleanOutcome outcome = clean_paths({documents}, "junk");
    EXPECT_EQ(outcome.bytes_freed, 0u);
    ASSERT_TRUE(outcome.message);
    EXPECT_NE(outcome.message->find("skippedSystem"), std::string::npos) << *outcome.message;
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_TRUE(sessions().empty());
}

TEST_F(CleanPaths, RecordsExactlyTheMovesItMade)
{
    const fs::path file = home.write_text("work/cache.bin", std::string(5000, 'c'));
    const fs::path dangling = home.path() / "work" / "dangling";
    fs::create_symlink(home.path() / "nowhere", dangling);
    testing_support::write_text_file(home.trash() / "cache.bin", "already there");

    const CleanOutcome outcome =
        clean_paths({file.string(), dangling.string(), (home.path() / "gone").string(), file.string(), "work/rel.txt"},
                    "junk");
    ASSERT_TRUE(outcome.message) << "the relative path is refused";
    EXPECT_NE(outcome.message->find("not an absolute path"), std::string::npos) << *outcome.message;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling))) << "a dangling link can be cleaned";
    EXPECT_EQ(core::read_file(home.trash() / "cache.bin").value(), "already there");

    const auto history = sessions();
    ASSERT_EQ(history.size(), 1u);
    const CleanupSession& s = history[0];
    EXPECT_EQ(s.status, "completed");
    EXPECT_FALSE(s.pid);
    ASSERT_EQ(s.deleted_files.size(), 2u) << "one entry per moved path";
    EXPECT_EQ(s.deleted_files[0].original_path, file.string());
    EXPECT_EQ(s.deleted_files[0].trashed_name, "cache 2.bin");
    EXPECT_EQ(s.deleted_files[0].length, 5000u);
    EXPECT_EQ(s.deleted_files[1].original_path, dangling.string());
    EXPECT_EQ(outcome.bytes_freed, s.total_bytes_freed);
    EXPECT_GT(outcome.bytes_freed, 0u);
    EXPECT_FALSE(fs::exists(moves_journal_path(session_file_path(s.session_id).value())));
    EXPECT_FALSE(is_session_active(s));
}

TEST_F(CleanPaths, MovesNothingWithoutARecordOnDisk)
{
    testing_support::write_text_file(home.app_data() / "history", "a file where the folder belongs");
    const fs::path file = home.write_text("work/a.txt", "a");
    const CleanOutcome outcome = clean_paths({file.string()}, "junk");
    ASSERT_TRUE(outcome.message);
    EXPECT_TRUE(outcome.message->starts_with("Could not record the cleanup session, so nothing was moved: "))
        << *outcome.message;
    EXPECT_EQ(outcome.bytes_freed, 0u);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(CleanPaths, RefusesToRemoveTheLastCopyOfAGroup)
{
    const fs::path a = home.write_text("work/a.jpg", "same");
    const fs::path b = home.write_text("work/b.jpg", "same");
    record_duplicate_groups(DuplicateGroupSource::ContentDuplicates, {{a.string(), b.string()}});
    const CleanOutcome outcome = clean_paths({a.string(), b.string()}, "duplicates");
    record_duplicate_groups(DuplicateGroupSource::ContentDuplicates, {});
    ASSERT_TRUE(outcome.message);
    EXPECT_NE(outcome.message->find("refuseLastCopy"), std::string::npos) << *outcome.message;
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(sessions().empty());
}

TEST_F(CleanPaths, AnItemThatCannotMoveIsNamedAndLeftOutOfTheSession)
{
    const fs::path stuck = home.write_text("work/stuck.txt", "s");
    const fs::path fine = home.write_text("work/fine.txt", "f");
    // An immutable file refuses the rename with EPERM, even for root.
    if (std::system(("chattr +i '" + stuck.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs chattr on this file system";
    const CleanOutcome outcome = clean_paths({stuck.string(), fine.string()}, "junk");
    (void)std::system(("chattr -i '" + stuck.string() + "'").c_str());
    ASSERT_TRUE(outcome.message);
    EXPECT_NE(outcome.message->find("cleanProtected"), std::string::npos) << *outcome.message;
    EXPECT_TRUE(fs::exists(stuck));
    const auto history = sessions();
    ASSERT_EQ(history.size(), 1u);
    ASSERT_EQ(history[0].deleted_files.size(), 1u);
    EXPECT_EQ(history[0].deleted_files[0].original_path, fine.string());
}

TEST(CleanReply, IsTheMessageOrNull)
{
    EXPECT_EQ(clean_reply({}).dump(), "null");
    EXPECT_EQ(clean_reply({3, "m"}).dump(), "\"m\"");
}

}  // namespace
}  // namespace brisklane::safety
