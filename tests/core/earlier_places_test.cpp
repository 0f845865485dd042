/*
 * Sets up earlier folders under a test home, moves them to their new places and checks the
 * outcome, the note and what is left on disk. The table and the two folder tests give
 * move_earlier_place one pair of places; the last two tests give move_earlier_places just the
 * home, so its own list of places is used. A move is a rename, and the earlier data must stay
 * whole when the new place exists already or cannot be reached.
 */
#include "core/earlier_places.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::core {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text_file;
using testing_support::write_text_file;

using PlainHome = testing_support::LinuxHome;

constexpr const char* kEarlierData = "Library/Application Support/com.brisklane.app";
constexpr const char* kData = ".local/share/brisklane";

// One row of the table: files are written, the move runs once, then the three lists are checked.
// An empty list checks nothing, so a row names just the entries that matter to it.
struct MoveCase {
    const char* name;
    std::map<std::string, std::string> files;  // relative to the home, before the move
    PlaceMove outcome;
    std::map<std::string, std::string> after;  // files that must hold these texts afterwards
    std::vector<std::string> gone;             // entries that must be gone afterwards
    std::vector<std::string> kept;             // entries that must still be there
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure, instead of the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }
class MoveEarlierPlace : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveEarlierPlace, MovesOnceAndNeverOverwrites)
{
    const MoveCase& c = GetParam();
    PlainHome home;
    for (const auto& [relative, text] : c.files)
        write_text_file(home.at(relative), text);

    const auto moved = move_earlier_place({home.at(kEarlierData), home.at(kData)}, home.path());
    EXPECT_EQ(moved.outcome, c.outcome) << moved.note;
    // Both sides are booleans that must agree: a BothKept row needs a note, while a NothingThere
    // or Moved row must have none. Failed also carries a note and has its own test below.
    EXPECT_EQ(moved.note.empty(), c.outcome != PlaceMove::BothKept) << moved.note;
    for (const auto& [relative, text] : c.after)
        EXPECT_EQ(read_text_file(home.at(relative)), text) << relative;
    // symlink_status does not follow links, so a dangling link left behind still counts as
    // existing and fails the check.
    for (const auto& relative : c.gone)
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.at(relative)))) << relative;
    for (const auto& relative : c.kept)
        EXPECT_TRUE(fs::exists(home.at(relative))) << relative;
}

// Emptied parents are removed up to the first folder that still holds something. In
// moved_with_its_history nothing else lay under Library, so Library itself goes; in
// other_programs_folders_stay the Code folder remains, so Application Support must stay too. The
// row nothing_there wants .local absent, which means the new parents may not be created before
// there is something to move.
INSTANTIATE_TEST_SUITE_P(Places, MoveEarlierPlace, testing::Values(
    MoveCase{"nothing_there", {}, PlaceMove::NothingThere, {}, {".local"}, {}},
    MoveCase{"moved_with_its_history",
        {{std::string(kEarlierData) + "/history/9b2.json", "{\"status\":\"completed\"}"},
            {std::string(kEarlierData) + "/protected_paths.json", "{\"paths\":[]}"}},
        PlaceMove::Moved,
        {{std::string(kData) + "/history/9b2.json", "{\"status\":\"completed\"}"},
            {std::string(kData) + "/protected_paths.json", "{\"paths\":[]}"}},
        {"Library"}, {}},
    MoveCase{"other_programs_folders_stay",
        {{std::string(kEarlierData) + "/lang.txt", "de"}, {"Library/Application Support/Code/User/settings.json", "{}"}},
        PlaceMove::Moved, {{std::string(kData) + "/lang.txt", "de"}},
        {kEarlierData}, {"Library/Application Support/Code/User/settings.json"}},
    MoveCase{"new_place_exists_already",
        {{std::string(kEarlierData) + "/lang.txt", "de"}, {std::string(kData) + "/lang.txt", "fr"}},
        PlaceMove::BothKept, {{std::string(kEarlierData) + "/lang.txt", "de"}, {std::string(kData) + "/lang.txt", "fr"}},
        {}, {}},
    MoveCase{"parents_there_already",
        {{std::string(kEarlierData) + "/lang.txt", "de"}, {".local/share/other.txt", "x"}},
        PlaceMove::Moved, {{std::string(kData) + "/lang.txt", "de"}}, {"Library"}, {".local/share/other.txt"}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

// The new place's parents are made private, as every folder of the program's own is.
TEST(MoveEarlierPlaceFolders, MakesTheMissingParentsPrivate)
{
    PlainHome home;
    write_text_file(home.at(kEarlierData) / "lang.txt", "de");
    ASSERT_EQ(move_earlier_place({home.at(kEarlierData), home.at(kData)}, home.path()).outcome, PlaceMove::Moved);
    struct stat info {};
    ASSERT_EQ(::stat(home.at(".local/share").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. Under the common umask 022, a
    // folder created with the default mode 0777 would come out as 0755 and fail here.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A data folder on another file system than the earlier one cannot be reached by a rename: the
// earlier folder stays whole where it is, and the note says why.
TEST(MoveEarlierPlaceFolders, AnotherFileSystemKeepsTheEarlierFolder)
{
    PlainHome home;
    // Declared after home, so it is destroyed first, while the home around its mount point still
    // exists.
    const testing_support::TmpfsVolume share{home.at(".local/share")};
    BRISKLANE_SKIP_UNLESS_MOUNTED(share.error() != 0, "a tmpfs on ~/.local/share");
    write_text_file(home.at(kEarlierData) / "history/9b2.json", "{}");

    const auto moved = move_earlier_place({home.at(kEarlierData), home.at(kData)}, home.path());
    EXPECT_EQ(moved.outcome, PlaceMove::Failed);
    // Error 18 is EXDEV on Linux, which rename returns when source and target lie on different
    // mounts.
    EXPECT_EQ(moved.note, "Could not move " + home.at(kEarlierData).string() + " to " + home.at(kData).string()
                              + ": Invalid cross-device link (os error 18); it stays where it is");
    EXPECT_EQ(read_text_file(home.at(kEarlierData) / "history/9b2.json"), "{}");
    // A failed move must not leave an empty new folder behind: the next run would find it and
    // answer BothKept instead of trying again.
    EXPECT_FALSE(fs::exists(home.at(kData)));
}

// Every place of the program's own comes over, and ~/Library, which only they kept, goes.
TEST(MoveEarlierPlaces, BringsEveryOwnPlaceAndLeavesNoLibrary)
{
    PlainHome home;
    write_text_file(home.at(kEarlierData) / "cleanup_schedule.json", "{}");
    // This folder ends up inside the new data folder, so the order of the moves matters. If it
    // went first, it would create .local/share/brisklane, and the data folder above would then
    // find its new place taken.
    write_text_file(home.at("Library/Application Support/Brisklane/agent-usage/claude.json"), "[]");
    // A single file instead of a folder, and it changes its name on the way, to scheduler.log.
    write_text_file(home.at("Library/Logs/com.brisklane.scheduler.log"), "Scheduled cleanup complete\n");
    write_text_file(home.at("Library/Caches/com.brisklane.app/updates/github-repos.json"), "{}");

    const auto results = move_earlier_places(home.path());
    ASSERT_EQ(results.size(), 4u);
    for (const auto& result : results)
        EXPECT_EQ(result.outcome, PlaceMove::Moved) << result.note;
    EXPECT_EQ(read_text_file(home.at(".local/share/brisklane/cleanup_schedule.json")), "{}");
    EXPECT_EQ(read_text_file(home.at(".local/share/brisklane/agent-usage/claude.json")), "[]");
    EXPECT_EQ(read_text_file(home.at(".local/state/brisklane/scheduler.log")), "Scheduled cleanup complete\n");
    EXPECT_EQ(read_text_file(home.at(".cache/brisklane/updates/github-repos.json")), "{}");
    EXPECT_FALSE(fs::exists(home.at("Library")));

    // The new places exist by now, yet the outcome is NothingThere and not BothKept: a missing
    // earlier place decides the outcome whatever the new place holds.
    for (const auto& result : move_earlier_places(home.path()))
        EXPECT_EQ(result.outcome, PlaceMove::NothingThere) << "moved twice";
}

// Both places kept is said in the program log once, however often the program starts.
TEST(MoveEarlierPlaces, TellsOfBothPlacesOnceInTheLog)
{
    PlainHome home;
    write_text_file(home.at(kEarlierData) / "lang.txt", "de");
    write_text_file(home.at(kData) / "lang.txt", "fr");
    // Index 0 is the result for the data folder. The outcome stays BothKept on all three runs;
    // just the log line is held back after the first.
    for (int start = 0; start < 3; ++start)
        EXPECT_EQ(move_earlier_places(home.path()).at(0).outcome, PlaceMove::BothKept);

    const std::string log = read_text_file(home.at(".local/state/brisklane/brisklane.log"));
    const std::string said = " Left " + home.at(kEarlierData).string() + " where it is: " + home.at(kData).string()
                           + " exists already, and the program uses that\n";
    // Compares the end of the log, because the line starts with text that this test does not fix.
    // It has to be an ASSERT: on an empty log, find and size() - 1 below would both give npos and
    // the count would pass.
    ASSERT_TRUE(log.ends_with(said)) << log;
    // The first line break must also be the last byte, which proves that the log holds exactly one
    // line.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "said more than once:\n" << log;
    EXPECT_EQ(read_text_file(home.at(kEarlierData) / "lang.txt"), "de");
    EXPECT_EQ(read_text_file(home.at(kData) / "lang.txt"), "fr");
}

}  // namespace
}  // namespace brisklane::core
