/*
 * Runs clean_paths on paths under a FakeHome and checks the result from three sides: the returned
 * CleanOutcome, what is left on disk in the work folder and the Trash, and the sessions that
 * list_cleanup_history reads back. The cases range from full success through refusals and a
 * failing item to an exception halfway. CleanHooks::after_move lets two tests step in right after
 * a move. Where a test changes something that could outlast it, it undoes the change before the
 * first assertion that can return early.
 */
#include "safety/clean_engine.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "safety/duplicate_registry.h"
#include "core/file_read.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/fake_home.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

class CleanPaths : public testing::Test {
protected:
    FakeHome home;

    // An unreadable history has no value to give, so it ends the test here instead of passing for
    // an empty list.
    std::vector<CleanupSession> sessions() { return list_cleanup_history().value(); }
};

TEST_F(CleanPaths, NothingToMoveLeavesNoHistory)
{
    // Two ways to have nothing to do: no paths at all, and one path that does not exist. A missing
    // path is not an error, so neither run may return a message.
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
    // The message carries a key such as skippedSystem, so the test looks for the key and not for
    // wording.
    EXPECT_NE(outcome.message->find("skippedSystem"), std::string::npos) << *outcome.message;
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_TRUE(sessions().empty());
}

TEST_F(CleanPaths, RecordsExactlyTheMovesItMade)
{
    // Five inputs lead to two moves: the file and the dangling link go, the missing path is passed
    // over, the second mention of the file finds it already moved, and the relative path is
    // refused without stopping the others.
    const fs::path file = home.write_text("work/cache.bin", std::string(5000, 'c'));
    const fs::path dangling = home.path() / "work" / "dangling";
    fs::create_symlink(home.path() / "nowhere", dangling);
    // Takes the name cache.bin in the Trash beforehand, so the moved file has to become "cache
    // 2.bin" and the earlier item must keep its content.
    testing_support::write_text_file(home.trash() / "cache.bin", "already there");

    const CleanOutcome outcome =
        clean_paths({file.string(), dangling.string(), (home.path() / "gone").string(), file.string(), "work/rel.txt"},
                    "junk");
    ASSERT_TRUE(outcome.message) << "the relative path is refused";
    EXPECT_NE(outcome.message->find("not an absolute path"), std::string::npos) << *outcome.message;
    EXPECT_FALSE(fs::exists(file));
    // fs::exists follows links and would be false for a dangling link even if it had never moved;
    // symlink_status looks at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling))) << "a dangling link can be cleaned";
    EXPECT_EQ(core::read_file(home.trash() / "cache.bin").value(), "already there");

    const auto history = sessions();
    ASSERT_EQ(history.size(), 1u);
    const CleanupSession& s = history[0];
    EXPECT_EQ(s.status, "completed");
    // A finished session carries no pid, and its moves journal is gone as well, since the manifest
    // now holds the final names.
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
    // With a regular file in its place the history folder cannot be made, so the session cannot be
    // recorded and the move must not start.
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
    // The groups were handed to a free function, not to the fixture, so they are cleared before
    // the first ASSERT, which could return and leave them for a later test.
    record_duplicate_groups(DuplicateGroupSource::ContentDuplicates, {});
    ASSERT_TRUE(outcome.message);
    EXPECT_NE(outcome.message->find("refuseLastCopy"), std::string::npos) << *outcome.message;
    // The request is refused as a whole: neither file goes, although removing just one would still
    // have left a copy.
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
    // The stuck file comes first, which shows that a failed move does not keep the next item from
    // being cleaned. The flag is taken off straight after the call, because an ASSERT that
    // returned early would leave a file that cannot be deleted.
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

// A running app makes its cache folder again right after the clean moved it: the moved folder
// is in the Trash all the same, so the session must keep it, or nothing could bring it back.
TEST_F(CleanPaths, KeepsAMovedItemWhosePathIsMadeAgain)
{
    const fs::path cache = home.write_text("work/AppCache/blob.bin", "old cache");
    CleanHooks hooks;
    // The new file has the same name but other content, so the check on the Trash below can tell
    // the moved folder from the one made again.
    hooks.after_move = [](const std::string& path) { testing_support::write_text_file(fs::path(path) / "blob.bin", "new"); };

    const CleanOutcome outcome = clean_paths({cache.parent_path().string()}, "junk", hooks);
    // The message is dereferenced only when the expectation fails, and then it is set.
    EXPECT_FALSE(outcome.message) << *outcome.message;
    const auto history = sessions();
    ASSERT_EQ(history.size(), 1u) << "the session was dropped";
    ASSERT_EQ(history[0].deleted_files.size(), 1u);
    const DeletedFile& entry = history[0].deleted_files[0];
    EXPECT_EQ(entry.original_path, cache.parent_path().string());
    ASSERT_TRUE(entry.trashed_name);
    EXPECT_EQ(core::read_file(home.trash() / *entry.trashed_name / "blob.bin").value_or(""), "old cache");
    EXPECT_GT(outcome.bytes_freed, 0u);
}

// Whatever ends a clean early, its session must not stay "still running" until the process ends.
TEST_F(CleanPaths, AFailureMidCleanLeavesNoSessionMarkedRunning)
{
    const fs::path first = home.write_text("work/a.txt", "a");
    const fs::path second = home.write_text("work/b.txt", "b");
    CleanHooks hooks;
    // Throws after the first file has moved, so a.txt is in the Trash when the clean ends and
    // b.txt has not had its turn.
    hooks.after_move = [](const std::string&) { throw std::runtime_error("out of memory"); };

    const CleanOutcome outcome = clean_paths({first.string(), second.string()}, "junk", hooks);
    ASSERT_TRUE(outcome.message);
    EXPECT_EQ(*outcome.message, "Task join error: out of memory");
    const auto history = sessions();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, "interrupted");
    // The interrupted session must still know the move made before the exception, or a.txt could
    // not be put back.
    auto restored = restore_session(history[0].session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(core::read_file(first).value_or(""), "a");
}

// A Protected Folders list that exists but cannot be read must stop the clean, and the message
// must blame the list, not the user's folders one by one.
struct UnreadableListCase {
    const char* name;
    std::function<void(const fs::path& list)> spoil;
    const char* reason;  // start of the reason the message carries
};
void PrintTo(const UnreadableListCase& c, std::ostream* os) { *os << c.name; }
class UnreadableProtectedList : public testing::TestWithParam<UnreadableListCase> {};

TEST_P(UnreadableProtectedList, StopsTheCleanNamingTheListAndTheReason)
{
    FakeHome home;
    const fs::path file = home.write_text("work/a.txt", "a");
    const fs::path list = home.app_data() / "protected_paths.json";
    GetParam().spoil(list);

    const CleanOutcome outcome = clean_paths({file.string()}, "junk");
    ASSERT_TRUE(outcome.message);
    // Only the start is compared, up to the reason's fixed opening; what follows comes from the
    // parser or the system.
    const std::string expected_start =
        "Nothing was removed: the Protected Folders list " + list.string() + " could not be read (" + GetParam().reason;
    EXPECT_TRUE(outcome.message->starts_with(expected_start)) << *outcome.message;
    EXPECT_EQ(outcome.message->find('\x1e'), std::string::npos) << "no item is blamed";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(list_cleanup_history().value().empty());
}

// The first row cuts the JSON off inside an array. The second creates a folder below the list's
// path, which makes the list itself a folder, so reading fails before any parsing.
INSTANTIATE_TEST_SUITE_P(Lists, UnreadableProtectedList, testing::Values(
    UnreadableListCase{"not_json", [](const fs::path& list) { testing_support::write_text_file(list, "{\"paths\": ["); },
        "Could not parse protected paths: "},
    UnreadableListCase{"not_a_file", [](const fs::path& list) { fs::create_directories(list / "x"); },
        "Could not read protected paths: "}),
    [](const testing::TestParamInfo<UnreadableListCase>& info) { return info.param.name; });

TEST(CleanReply, IsTheMessageOrNull)
{
    // An outcome without a message becomes JSON null. With one, the reply is the message as a JSON
    // string, and the 3 bytes freed do not appear in it.
    EXPECT_EQ(clean_reply({}).dump(), "null");
    EXPECT_EQ(clean_reply({3, "m"}).dump(), "\"m\"");
}

}  // namespace
}  // namespace brisklane::safety
