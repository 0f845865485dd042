#include "safety/restore.h"

#include <set>

#include <gtest/gtest.h>

#include "safety/clean_engine.h"
#include "core/file_read.h"
#include "safety/history.h"
#include "safety/trash.h"
#include "core/time_text.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_text_file;

class Restore : public testing::Test {
protected:
    FakeHome home;
    const std::int64_t now = core::unix_seconds_now();

    // A manifest written directly, as a finished or interrupted clean left it.
    std::string store(std::string status, std::vector<DeletedFile> files, std::int64_t when)
    {
        CleanupSession s = new_cleanup_session("junk", std::move(files));
        s.unix_timestamp = when;
        s.status = std::move(status);
        EXPECT_TRUE(write_session_manifest(s));
        return s.session_id;
    }
    std::string original(const char* name) const { return (home.path() / "work" / name).string(); }
    std::string status_of(const std::string& id) const
    {
        return read_session_manifest(core::read_file(session_file_path(id).value()).value()).value().status;
    }
};

TEST_F(Restore, AFinishedCleanComesBackOnceFromItsRecordedNames)
{
    write_text_file(home.trash() / "report.pdf", "older");
    const fs::path item = home.write_text("work/report.pdf", "mine");
    ASSERT_FALSE(clean_paths({item.string()}, "junk").message);
    fs::remove_all(home.path() / "work");  // the folder comes back too

    const std::string id = list_cleanup_history().value().at(0).session_id;
    EXPECT_EQ(restore_session(id).value(), 1u);
    EXPECT_EQ(core::read_file(item).value(), "mine");
    EXPECT_EQ(core::read_file(home.trash() / "report.pdf").value(), "older");
    EXPECT_EQ(status_of(id), "restored");
    EXPECT_EQ(restore_session(id).value(), 0u) << "everything is already back";
}

// A session records which Trash each item went into; restore takes it from there and removes its
// info file, so the desktop no longer lists an item that is back.
TEST_F(Restore, TakesEachItemFromTheTrashItWentIntoAndForgetsItsInfo)
{
    const fs::path item = home.write_text("work/notes.txt", "mine");
    ASSERT_FALSE(clean_paths({item.string()}, "junk").message);
    const CleanupSession session = list_cleanup_history().value().at(0);
    ASSERT_EQ(session.deleted_files.at(0).trash_folder, home.trash().string());
    ASSERT_TRUE(fs::exists(home.trash_info() / "notes.txt.trashinfo"));

    EXPECT_EQ(restore_session(session.session_id).value(), 1u);
    EXPECT_EQ(core::read_file(item).value(), "mine");
    EXPECT_FALSE(fs::exists(home.trash_info() / "notes.txt.trashinfo"));
}

// Sessions of older versions name no Trash folder: their items lie in ~/.Trash.
TEST_F(Restore, ASessionOfAnOlderVersionComesBackFromTheLegacyTrash)
{
    const std::string id = store("completed", {{original("old.txt"), 3, "junk", "old.txt", 3}}, now);
    write_text_file(home.legacy_trash() / "old.txt", "old");
    EXPECT_EQ(restore_session(id).value(), 1u);
    EXPECT_EQ(core::read_file(original("old.txt")).value(), "old");
}

// An item the desktop put back, or that went with an emptied Trash, is in no Trash folder: the
// report tells which, and never counts it as found and stuck.
TEST_F(Restore, TellsItemsPutBackElsewhereFromItemsEmptiedAway)
{
    const fs::path back = home.write_text("work/back.txt", "b");
    const fs::path emptied = home.write_text("work/emptied.txt", "e");
    ASSERT_FALSE(clean_paths({back.string(), emptied.string()}, "junk").message);
    fs::rename(home.trash() / "back.txt", back);  // the desktop's Restore
    fs::remove(home.trash_info() / "back.txt.trashinfo");
    fs::remove(home.trash() / "emptied.txt");  // the desktop's Empty Trash
    fs::remove(home.trash_info() / "emptied.txt.trashinfo");

    const auto report = restore_session_report(list_cleanup_history().value().at(0).session_id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, 0u);
    EXPECT_EQ(report->unrestored, 0u);
    EXPECT_EQ(report->put_back_elsewhere, 1u);
    EXPECT_EQ(report->emptied, 1u);
    EXPECT_EQ(core::Json(*report).dump(),
              R"({"restored":0,"unrestored":0,"unrestored_bytes":0,"reason":null,"put_back_elsewhere":1,"emptied":1})");
}

// An item whose volume is not connected is still in that volume's Trash: it is told as found but
// not back, and no folder is made at its path on whatever lies there now.
TEST_F(Restore, AnItemInTheTrashOfAnAbsentVolumeIsStillThere)
{
    DeletedFile file{(home.path() / "media/usb/data/a.txt").string(), 1, "junk", "a.txt", 1};
    file.trash_folder = (home.path() / "media/usb/.Trash-1000/files").string();
    const std::string id = store("completed", {file}, now);

    const auto report = restore_session_report(id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->unrestored, 1u);
    EXPECT_EQ(report->unrestored_bytes, 1u) << "the size its session recorded";
    EXPECT_EQ(report->emptied, 0u);
    EXPECT_EQ(report->reason, "its Trash folder " + *file.trash_folder + " is not there (is its volume connected?)");
    EXPECT_FALSE(fs::exists(home.path() / "media"));
}

// Another program can put a file at the original path after restore checked that it is free;
// the item must not replace it, and stays in the Trash for a later restore.
TEST_F(Restore, NeverReplacesAFileMadeAtTheTargetAfterItsCheck)
{
    for (const char* status : {"completed", "pending"}) {
        SCOPED_TRACE(status);
        const std::string id = store(status, {{original("late.txt"), 4, "junk", "late.txt", 4}}, now);
        write_text_file(home.trash() / "late.txt", "mine");
        RestoreHooks hooks;
        hooks.before_rename = [](const fs::path& target) { write_text_file(target, "made meanwhile"); };
        EXPECT_EQ(restore_session(id, hooks).value(), 0u);
        EXPECT_EQ(core::read_file(original("late.txt")).value(), "made meanwhile");
        EXPECT_EQ(core::read_file(home.trash() / "late.txt").value(), "mine");
        fs::remove(original("late.txt"));
        fs::remove(home.trash() / "late.txt");
    }
}

// With a list that cannot be read every item would be skipped as protected; restore says once
// what is wrong instead, and leaves everything where it is.
TEST_F(Restore, RefusesWhileTheProtectedListCannotBeRead)
{
    const std::string id = store("completed", {{original("a.txt"), 1, "junk", "a.txt", 1}}, now);
    write_text_file(home.trash() / "a.txt", "a");
    const fs::path list = home.app_data() / "protected_paths.json";
    write_text_file(list, "not json");
    auto restored = restore_session(id);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with("Nothing was restored: the Protected Folders list " + list.string()
                                             + " could not be read (Could not parse protected paths: "))
        << restored.error();
    EXPECT_TRUE(fs::exists(home.trash() / "a.txt"));
    EXPECT_EQ(status_of(id), "completed");
}

TEST_F(Restore, TakesTheRenamedCopyNearestTheSessionTime)
{
    const std::string id = store("completed", {{original("report.pdf"), 4, "junk", "report.pdf", 4}}, now);
    write_text_file(home.trash() / "report 4.pdf", "far!");
    testing_support::set_mtime(home.trash() / "report 4.pdf", now - 100000);
    write_text_file(home.trash() / "report 9.pdf", "near");
    testing_support::set_mtime(home.trash() / "report 9.pdf", now - 10);
    write_text_file(home.trash() / "report final.pdf", "nope");
    testing_support::set_mtime(home.trash() / "report final.pdf", now);
    EXPECT_EQ(restore_session(id).value(), 1u);
    EXPECT_EQ(core::read_file(original("report.pdf")).value(), "near");
}

TEST_F(Restore, NeverTakesAnEntryOfAnotherLengthNorReplacesWhatStandsThere)
{
    const std::string id = store("completed",
                                 {{original("a.txt"), 8, "junk", "a.txt", 8}, {original("b.txt"), 1, "junk", "b.txt", 1}},
                                 now);
    write_text_file(home.trash() / "a.txt", "not the same item");
    write_text_file(home.trash() / "b.txt", "b");
    write_text_file(original("b.txt"), "new b");
    EXPECT_EQ(restore_session(id).value(), 0u);
    EXPECT_EQ(core::read_file(original("b.txt")).value(), "new b");
    EXPECT_TRUE(fs::exists(home.trash() / "a.txt"));
    EXPECT_EQ(status_of(id), "completed") << "a count of 0 keeps the status";
}

TEST_F(Restore, AnInterruptedCleanUsesItsJournalAndUnambiguousMatches)
{
    const std::string id = store("pending",
                                 {{original("a.txt"), 1, "junk", "a.txt", 1},
                                  {original("j.txt"), 1, "junk", "j.txt", 1},
                                  {original("x.log"), 3, "junk", "x.log", 3},
                                  {(home.path() / "y" / "x.log").string(), 3, "junk", "x.log", 3}},
                                 now);
    const fs::path journal = moves_journal_path(session_file_path(id).value());
    ASSERT_TRUE(append_journal_line(journal, journal_line(original("a.txt"), "a.txt")));
    ASSERT_TRUE(append_journal_line(journal, journal_intent_line(original("j.txt"), "j 2.txt")));
    write_text_file(home.trash() / "a.txt", "another length");
    write_text_file(home.trash() / "j 2.txt", "j");
    write_text_file(home.trash() / "x.log", "xyz");
    write_text_file(home.trash() / "x 2.log", "xyz");

    EXPECT_EQ(restore_session(id).value(), 3u);
    EXPECT_FALSE(fs::exists(original("a.txt"))) << "the journal's entry has another length";
    EXPECT_EQ(core::read_file(original("j.txt")).value(), "j");
    EXPECT_EQ(core::read_file(original("x.log")).value(), "xyz");
    EXPECT_EQ(core::read_file(home.path() / "y" / "x.log").value(), "xyz");
    EXPECT_EQ(status_of(id), "pending") << "an interrupted session stays interrupted";
}

// The items lie on a tmpfs of their own, mounted inside the home folder by the test in its
// private namespace, that cannot hold a Trash, so the Trash stays on the home folder's volume:
// their moves into the Trash were copies, and so is their way back.
class RestoreAcrossVolumes : public Restore {
protected:
    void SetUp() override
    {
        BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the items");
        testing_support::forbid_volume_trash(volume.path());
    }

    testing_support::TmpfsVolume volume{home.path() / "volume", "size=512k"};
};

TEST_F(RestoreAcrossVolumes, AFinishedCleanComesBackWhole)
{
    const fs::path folder = volume.path() / "bundle";
    write_text_file(folder / "a.txt", "a");
    write_text_file(folder / "deep" / "b.txt", "bb");
    fs::create_symlink("a.txt", folder / "link");
    const fs::path file = volume.path() / "notes.txt";
    write_text_file(file, "notes");
    ASSERT_FALSE(clean_paths({folder.string(), file.string()}, "junk").message);
    ASSERT_FALSE(fs::exists(folder));

    const std::string id = list_cleanup_history().value().at(0).session_id;
    const auto report = restore_session_report(id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, 2u);
    EXPECT_EQ(report->unrestored, 0u) << report->reason.value_or("");
    EXPECT_EQ(core::read_file(folder / "a.txt").value_or(""), "a");
    EXPECT_EQ(core::read_file(folder / "deep" / "b.txt").value_or(""), "bb");
    EXPECT_EQ(fs::read_symlink(folder / "link"), "a.txt");
    EXPECT_EQ(core::read_file(file).value_or(""), "notes");
    EXPECT_TRUE(fs::is_empty(home.trash())) << "a copy brought back stayed in the Trash";
    EXPECT_EQ(status_of(id), "restored");
}

// An item found in the Trash that cannot come back is told apart from one that is gone: it
// stays whole in the Trash, and no part of its copy is left at its place.
TEST_F(RestoreAcrossVolumes, AnItemThatCannotComeBackIsToldAsFoundAndStaysInTheTrash)
{
    const fs::path item = volume.path() / "big.bin";
    testing_support::write_file_of_size(item, 200 * 1024);
    ASSERT_FALSE(clean_paths({item.string()}, "junk").message);
    testing_support::write_file_of_size(volume.path() / "filler.bin", 400 * 1024);  // the volume fills up meanwhile

    const std::string id = list_cleanup_history().value().at(0).session_id;
    const auto report = restore_session_report(id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, 0u);
    EXPECT_EQ(report->unrestored, 1u);
    EXPECT_EQ(report->reason.value_or(""), "No space left on device (os error 28)");
    EXPECT_FALSE(fs::exists(item)) << "a part of the copy was left at the original path";
    EXPECT_EQ(fs::file_size(home.trash() / "big.bin"), 200u * 1024);
    EXPECT_EQ(status_of(id), "completed");
}

// A clean across volumes killed while it removed a folder's originals leaves the whole copy in
// the Trash and part of the folder at its place. Restore joins the two: what is missing comes
// back, a file unchanged at its place drops its copy, and one changed there since keeps both.
TEST_F(RestoreAcrossVolumes, AnInterruptedCleanRejoinsAFolderSplitBetweenTheTrashAndItsPlace)
{
    const fs::path folder = volume.path() / "bundle";
    const std::vector<std::pair<std::string, std::string>> files{
        {"a.txt", "a"}, {"b.txt", "bb"}, {"deep/c.txt", "ccc"}, {"deep/d.txt", "dddd"}, {"gone/e.txt", "eeeee"}};
    for (const auto& [name, bytes] : files)
        write_text_file(folder / name, bytes);
    CleanupSession s = new_cleanup_session("junk", {{folder.string(), 15, "junk", "bundle", 15}});
    s.status = "pending";
    ASSERT_TRUE(write_session_manifest(s));
    const fs::path journal = moves_journal_path(session_file_path(s.session_id).value());
    ASSERT_TRUE(append_journal_line(journal, journal_intent_line(folder.string(), "bundle")));
    fs::create_directories(home.trash());
    fs::copy(folder, home.trash() / "bundle", fs::copy_options::recursive);
    for (const char* removed : {"a.txt", "deep/c.txt", "gone/e.txt", "gone"})
        fs::remove(folder / removed);
    write_text_file(folder / "b.txt", "BB");  // changed at its place after the copy

    EXPECT_EQ(restore_session(s.session_id).value(), 1u);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(core::read_file(folder / name).value_or("<missing>"), name == "b.txt" ? "BB" : bytes) << name;
    EXPECT_EQ(core::read_file(home.trash() / "bundle" / "b.txt").value_or("<missing>"), "bb");
    EXPECT_FALSE(fs::exists(home.trash() / "bundle" / "deep")) << "copies of what is back stayed in the Trash";
}

// A folder on the way back that became a link since the clean (a shared or synced folder, which
// whoever can write there may swap) must not choose where the item lands: it stays in the Trash.
struct LinkedWayCase {
    const char* name;
    const char* item;    // below the home folder
    const char* linked;  // the folder on its way replaced by a link to a folder outside the home
};
void PrintTo(const LinkedWayCase& c, std::ostream* os) { *os << c.name; }
class RestoreThroughLink : public testing::TestWithParam<LinkedWayCase> {};

TEST_P(RestoreThroughLink, LeavesTheItemInTheTrash)
{
    FakeHome home;
    const testing_support::TempDir outside;
    const fs::path item = home.write_text(GetParam().item, "private notes");
    ASSERT_FALSE(clean_paths({item.string()}, "junk").message);
    fs::remove_all(home.path() / GetParam().linked);
    fs::create_directory_symlink(outside.path(), home.path() / GetParam().linked);

    const auto report = restore_session_report(list_cleanup_history().value().at(0).session_id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, 0u);
    EXPECT_EQ(report->unrestored, 1u);
    EXPECT_NE(report->reason.value_or("").find("is now a symbolic link"), std::string::npos) << report->reason.value_or("");
    EXPECT_TRUE(fs::is_empty(outside.path())) << "restore wrote into the link's target";
    EXPECT_EQ(core::read_file(home.trash() / "notes.txt").value_or(""), "private notes");
}

INSTANTIATE_TEST_SUITE_P(Ways, RestoreThroughLink, testing::Values(
    LinkedWayCase{"parent_became_a_link", "Documents/b/notes.txt", "Documents/b"},
    LinkedWayCase{"grandparent_became_a_link_and_parent_is_gone", "Documents/a/b/notes.txt", "Documents/a"}),
    [](const testing::TestParamInfo<LinkedWayCase>& info) { return info.param.name; });

// A cache folder its program made again after the clean, holding some of the same names: the
// restore brings back what is missing and tells how many entries stayed in the Trash, and what
// they take there.
TEST_F(Restore, AJoinedFolderTellsWhatStayedInTheTrash)
{
    const fs::path cache = home.make_dir("work/cache");
    for (int i = 0; i < 5; ++i)
        home.write_sized(fs::path("work/cache") / ("c" + std::to_string(i)), (i + 1) * 64 * 1024);
    ASSERT_FALSE(clean_paths({cache.string()}, "junk").message);
    for (int i = 0; i < 3; ++i)
        write_text_file(cache / ("c" + std::to_string(i)), "fresh");

    const auto report = restore_session_report(list_cleanup_history().value().at(0).session_id);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->restored, 1u);
    EXPECT_EQ(report->unrestored, 3u) << "the entries that stayed in the Trash went untold";
    EXPECT_EQ(report->unrestored_bytes, (1 + 2 + 3) * 64 * 1024) << "what stayed in the Trash went unsized";
    EXPECT_TRUE(report->reason.value_or("").starts_with("something else already exists at " + (cache / "c").string()))
        << report->reason.value_or("");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fs::file_size(cache / ("c" + std::to_string(i))), i < 3 ? 5u : (i + 1) * 64 * 1024u) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fs::file_size(home.trash() / "cache" / ("c" + std::to_string(i))), (i + 1) * 64 * 1024u) << i;
}

// A name is bytes: two files whose names differ only in bytes that are no text go into the Trash
// and come back under their own names with their own contents.
TEST_F(Restore, BringsBackNamesThatAreNotTextByteForByte)
{
    const std::vector<std::pair<std::string, std::string>> files{{"bad\xff" "name.bin", std::string("\xff\x00\x01", 3)},
                                                                  {"bad\xfe" "name.bin", std::string("\xfe\x00\x02", 3)}};
    std::vector<GuardedPath> items;
    for (const auto& [name, bytes] : files) {
        auto guarded = guard_trash_path(home.write_text(fs::path("work") / name, bytes));
        ASSERT_TRUE(guarded);
        items.push_back(std::move(*guarded));
    }
    const auto moves = trash_items_safely(items, read_guard_context());
    std::vector<DeletedFile> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(moves[i]) << moves[i].error();
        EXPECT_EQ(moves[i]->name, files[i].first) << "the Trash name is not the item's bytes";
        entries.push_back({items[i].path().native(), 3, "junk", moves[i]->name, 3, moves[i]->folder});
    }

    const RestoreReport report = restore_finished_items(new_cleanup_session("junk", entries), default_trash_dirs());
    EXPECT_EQ(report.restored, 2u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.path() / "work"))
        names.insert(entry.path().filename().native());
    EXPECT_EQ(names, (std::set<std::string>{files[0].first, files[1].first}));
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(core::read_file(home.path() / "work" / name).value_or(""), bytes);
}

struct AmbiguousCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> trash;  // entry name, bytes
    std::int64_t session_offset;                              // session time relative to now
};
void PrintTo(const AmbiguousCase& c, std::ostream* os) { *os << c.name; }
class RestoreAmbiguous : public testing::TestWithParam<AmbiguousCase> {};

TEST_P(RestoreAmbiguous, RestoresNothingOfTheGroup)
{
    FakeHome home;
    CleanupSession s = new_cleanup_session(
        "junk", {{(home.path() / "a" / "x.log").string(), 3, "junk", "x.log", 3},
                 {(home.path() / "b" / "x.log").string(), 3, "junk", "x.log", 3}});
    s.status = "pending";
    s.unix_timestamp += GetParam().session_offset;
    ASSERT_TRUE(write_session_manifest(s));
    for (const auto& [name, bytes] : GetParam().trash)
        write_text_file(home.trash() / name, bytes);
    EXPECT_EQ(restore_session(s.session_id).value(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, RestoreAmbiguous, testing::Values(
    AmbiguousCase{"different_bytes",   {{"x.log", "xyz"}, {"x 2.log", "abc"}}, 0},
    AmbiguousCase{"a_third_match",     {{"x.log", "xyz"}, {"x 2.log", "xyz"}, {"x 3.log", "xyz"}}, 0},
    AmbiguousCase{"older_than_session", {{"x.log", "xyz"}, {"x 2.log", "xyz"}}, 3600}),
    [](const testing::TestParamInfo<AmbiguousCase>& info) { return info.param.name; });

TEST_F(Restore, AnswersWithTheFailureTexts)
{
    EXPECT_EQ(restore_session("nope").error(), "Invalid session id: nope");
    EXPECT_EQ(restore_session("0f8fad5b-d9cb-469f-a165-70867728950e").error(),
              "Session 0f8fad5b-d9cb-469f-a165-70867728950e not found");
    const std::string running = store("pending", {}, now);
    const std::string mark = mark_session_active(running);
    EXPECT_EQ(restore_session(running).error(), "This cleanup is still running.");
    unmark_session_active(mark);
    EXPECT_EQ(restore_session(running).value(), 0u);
}

struct TargetCase {
    const char* name;
    const char* original;  // "~/" stands for the fake home
    const char* trashed;
    const char* reason;    // nullptr: accepted
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
class RestoreTargetCheck : public testing::TestWithParam<TargetCase> {};

TEST_P(RestoreTargetCheck, AcceptsOnlyFreeCleanTargets)
{
    FakeHome home;
    write_text_file(home.path() / "taken", "x");
    std::string original = GetParam().original;
    if (original.starts_with("~/"))
        original = (home.path() / original.substr(2)).string();
    const auto reason = restore_target_check(original, GetParam().trashed);
    if (GetParam().reason == nullptr)
        EXPECT_FALSE(reason) << *reason;
    else
        EXPECT_EQ(reason.value_or("accepted"), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Targets, RestoreTargetCheck, testing::Values(
    TargetCase{"free_path",       "~/work/new.txt", "new.txt",   nullptr},
    TargetCase{"relative",        "work/a",         "a",         "original path is not a clean absolute path"},
    TargetCase{"dot_dot",         "~/work/../x",    "x",         "original path is not a clean absolute path"},
    TargetCase{"protected",       "/usr/bin/env2",  "env2",      "original path is a protected location"},
    TargetCase{"something_there", "~/taken",        "taken",     "something already exists at the original path"},
    TargetCase{"nested_name",     "~/work/n.txt",   "dir/n.txt", "trashed name is not a plain file name"},
    TargetCase{"dot_name",        "~/work/n.txt",   "..",        "trashed name is not a plain file name"}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::safety
