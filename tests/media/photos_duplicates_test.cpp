// Photos library duplicates over a synthetic library, and the hand-off through a fake osascript.
#include "media/photos_duplicates.h"

#include <fstream>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "core/sqlite.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::media {
namespace {

// One photo of the synthetic library. It becomes a ZASSET row and, if it has an original name, a
// second row in ZADDITIONALASSETATTRIBUTES.
struct AssetRow {
    const char* uuid;  // nullptr: NULL in the database
    const char* directory;
    const char* file_name;
    const char* original_name;  // nullptr: NULL
    int trashed = 0;
};

// A library in the layout Photos keeps (hand-written schema with the columns the scan reads).
class PhotosLibrary : public testing::Test {
protected:
    // Writes only the database; the photo files come from original(). Leaving out the original
    // name column produces the layout that the scan reports as unsupported. A failed ASSERT ends
    // this helper but not the test that called it. The tables must not exist yet, so a second
    // library in one test needs the first removed.
    void make_library(const std::vector<AssetRow>& rows, bool with_original_names = true)
    {
        // SQLite can create a database file but not the folder it lies in.
        std::filesystem::create_directories(library_ / "database");
        auto db = core::sqlite::open(library_ / "database" / "Photos.sqlite", 1000);
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(core::sqlite::exec(db->get(),
                                       std::string("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZUUID VARCHAR, ZDIRECTORY VARCHAR, "
                                                   "ZFILENAME VARCHAR, ZTRASHEDSTATE INTEGER);"
                                                   "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER")
                                           + (with_original_names ? ", ZORIGINALFILENAME VARCHAR);" : ");")));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto insert = core::sqlite::prepare(db->get(), "INSERT INTO ZASSET VALUES (?1, ?2, ?3, ?4, ?5)");
            ASSERT_TRUE(insert);
            // Keys count from 1 in row order, and the attribute row below uses the same number in
            // ZASSET to point back to its photo.
            ASSERT_TRUE(core::sqlite::bind_int64(insert->get(), 1, static_cast<std::int64_t>(i + 1)));
            // A parameter that is never bound is stored as NULL, which is how a null uuid gets
            // into the table.
            if (rows[i].uuid) {
                ASSERT_TRUE(core::sqlite::bind_text(insert->get(), 2, rows[i].uuid));
            }
            ASSERT_TRUE(core::sqlite::bind_text(insert->get(), 3, rows[i].directory));
            ASSERT_TRUE(core::sqlite::bind_text(insert->get(), 4, rows[i].file_name));
            ASSERT_TRUE(core::sqlite::bind_int64(insert->get(), 5, rows[i].trashed));
            ASSERT_TRUE(core::sqlite::step(insert->get()));
            if (with_original_names && rows[i].original_name) {
                auto extra = core::sqlite::prepare(db->get(), "INSERT INTO ZADDITIONALASSETATTRIBUTES (ZASSET, ZORIGINALFILENAME) VALUES (?1, ?2)");
                ASSERT_TRUE(extra);
                ASSERT_TRUE(core::sqlite::bind_int64(extra->get(), 1, static_cast<std::int64_t>(i + 1)));
                ASSERT_TRUE(core::sqlite::bind_text(extra->get(), 2, rows[i].original_name));
                ASSERT_TRUE(core::sqlite::step(extra->get()));
            }
        }
    }
    // The relative path corresponds to a row's directory and file name: "A/1.heic" belongs to a
    // row with "A" and "1.heic".
    void original(const std::string& relative, const std::string& bytes)
    {
        const auto path = library_ / "originals" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Reads places_ at the time of the call, so a test can change it between two scans.
    std::expected<PhotosDuplicatesReport, std::string> scan() { return find_photos_duplicates(places_); }

    testing_support::TempDir home_;
    testing_support::TempDir temp_;
    std::filesystem::path library_ = home_.path() / "Pictures" / "Photos Library.photoslibrary";
    // Built from home_ and temp_, so it must be declared after them. The scan puts its private
    // copy in temp_, and the system name is a fixed text so that messages can be compared in full.
    PhotosScanPlaces places_{home_.path(), temp_.path(), "macOS 14.5"};
};

// Only the first two photos form a group. The trashed one is left out despite equal bytes, and the
// two empty files are not duplicates of each other.
TEST_F(PhotosLibrary, IdenticalOriginalsGroupAndRowsOutsideTheOriginalsAreSkipped)
{
    original("A/1.heic", "same photo bytes");
    original("B/2.heic", "same photo bytes");
    original("C/3.heic", "same photo bytes");  // in the Trash
    original("D/4.heic", "other photo bytes");  // same size, other content
    original("E/5.heic", "");
    original("F/6.heic", "");
    std::ofstream(home_.path() / "secret.txt") << "same photo bytes";  // outside the library
    // The last two rows both lead to secret.txt, whose bytes would join the group if they were
    // followed. From originals, "../../.." climbs through the library and Pictures to the home
    // folder. An absolute file name replaces everything before it when paths are joined. The
    // temporary path behind c_str() lives until this call returns.
    make_library({
        {"UUID-1", "A", "1.heic", "IMG_1.HEIC"},
        {"UUID-2", "B", "2.heic", "IMG_1 copy.HEIC"},
        {"UUID-3", "C", "3.heic", nullptr, 1},
        {"UUID-4", "D", "4.heic", nullptr},
        {"UUID-5", "E", "5.heic", nullptr},
        {"UUID-6", "F", "6.heic", nullptr},
        {"UUID-7", "../../..", "secret.txt", nullptr},
        {"UUID-8", "A", (home_.path() / "secret.txt").c_str(), nullptr},
    });
    const auto report = scan();
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->groups.size(), 1U);
    const auto& group = report->groups[0];
    ASSERT_EQ(group.assets.size(), 2U);
    EXPECT_EQ(group.assets[0].uuid, "UUID-1");
    // The name shown is the original one from the second table, not "1.heic" from the originals
    // folder.
    EXPECT_EQ(group.assets[0].filename, "IMG_1.HEIC");
    EXPECT_EQ(group.assets[1].filename, "IMG_1 copy.HEIC");
    EXPECT_EQ(group.hash.size(), 64U);
    // One copy is kept, so two files of 16 bytes free 16.
    EXPECT_EQ(group.reclaimable, 16U);
    EXPECT_EQ(report->total_reclaimable, 16U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.path()), {}), 0) << "a private copy was left behind";
}

// Three files of 10 bytes free 2 * 10 = 20 and two files of 20 bytes free 1 * 20 = 20. The tie
// makes the digest decide the order, which keeps the report the same from run to run.
TEST_F(PhotosLibrary, GroupsWithEqualReclaimableComeInDigestOrder)
{
    original("X/a", "0123456789");
    original("X/b", "0123456789");
    original("X/c", "0123456789");
    original("X/d", "01234567890123456789");
    original("X/e", "01234567890123456789");
    make_library({{"1", "X", "a", nullptr}, {"2", "X", "b", nullptr}, {"3", "X", "c", nullptr}, {"4", "X", "d", nullptr}, {"5", "X", "e", nullptr}});
    const auto report = scan();
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->groups.size(), 2U);
    EXPECT_EQ(report->groups[0].reclaimable, 20U);
    EXPECT_EQ(report->groups[1].reclaimable, 20U);
    EXPECT_LT(report->groups[0].hash, report->groups[1].hash);
    EXPECT_EQ(report->total_reclaimable, 40U);
}

TEST_F(PhotosLibrary, ReportsAndFailures)
{
    // No library has been made yet. That is a normal report with a reason, not an error, and so is
    // a missing home folder on the next line.
    EXPECT_EQ(scan()->reason, "no_library");
    EXPECT_EQ(find_photos_duplicates({std::nullopt, temp_.path(), "macOS 14.5"})->message, "No Photos library was found.");

    // The missing column also gives a report, with supported set to false, instead of an error.
    make_library({{"UUID-1", "A", "1.heic", nullptr}}, false);
    const auto layout = scan();
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->supported);
    EXPECT_EQ(layout->message, "This Photos library uses a layout Brisklane doesn't recognize yet (macOS 14.5), so the index was left untouched.");
    places_.system_name = "Debian GNU/Linux 12 (bookworm)";
    EXPECT_EQ(scan()->message,
        "This Photos library uses a layout Brisklane doesn't recognize yet (Debian GNU/Linux 12 (bookworm)), so the index was left untouched.");
    // The first 30 characters end just where the message text begins, so this checks the leading
    // keys and their order only.
    EXPECT_EQ(nlohmann::ordered_json(*layout).dump().substr(0, 30), R"({"supported":false,"message":")");

    // The old database has to go, because creating the same tables again in it would fail.
    std::filesystem::remove_all(library_);
    original("A/1.heic", "x");
    // A null uuid is not skipped like the rows outside the originals: it makes the whole scan
    // fail. Only the start of the error is compared.
    make_library({{nullptr, "A", "1.heic", nullptr}});
    const auto null_uuid = scan();
    ASSERT_FALSE(null_uuid);
    EXPECT_TRUE(null_uuid.error().starts_with("Could not read Photos row: ")) << null_uuid.error();
}

TEST(RemoveStalePhotosCopies, OnlyOldFoldersOfTheUserAndNeverThroughALink)
{
    testing_support::TempDir temp;
    testing_support::TempDir elsewhere;
    const auto old_copy = temp.path() / "brisklane-photos-old";
    const auto fresh_copy = temp.path() / "brisklane-photos-fresh";
    std::filesystem::create_directory(old_copy);
    std::filesystem::create_directory(fresh_copy);
    std::ofstream(elsewhere.path() / "keep.txt") << "keep";
    std::filesystem::create_directory_symlink(elsewhere.path(), temp.path() / "brisklane-photos-link");
    // Access and modification time, both far in the past.
    const timeval long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::lutimes(old_copy.c_str(), long_ago), 0);
    // lutimes changes the link itself, where utimes would follow it and age the target folder.
    // With an old link, its age can't be the reason why keep.txt survives.
    ASSERT_EQ(::lutimes((temp.path() / "brisklane-photos-link").c_str(), long_ago), 0);
    remove_stale_photos_copies(temp.path());
    EXPECT_FALSE(std::filesystem::exists(old_copy));
    EXPECT_TRUE(std::filesystem::exists(fresh_copy));
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "keep.txt"));
}

// The third identifier has quotes and spaces and fails the identifier check, so it never reaches
// osascript. The skipped list holds the one named in the script's answer first, then the refused
// one.
TEST(PhotosHandoff, IdentifiersReachTheFixedScriptAsArguments)
{
    testing_support::FakeTools tools;
    tools.install("osascript", {.stdout_text = "1|0F0F-AA/L0/001\n"});
    const auto result = handoff_to_photos_album({"0F0F-AA/L0/001", "ABCD-1234", "x\" & do shell script \"rm -rf ~"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->added, 1U);
    EXPECT_EQ(result->skipped, (std::vector<std::string>{"0F0F-AA/L0/001", "x\" & do shell script \"rm -rf ~"}));
    const auto calls = tools.calls("osascript");
    ASSERT_EQ(calls.size(), 1U);
    // The "-" makes osascript read the script from standard input, so the album name and
    // identifiers are passed as data and never become part of the script text.
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-", "Brisklane Duplicates", "0F0F-AA/L0/001", "ABCD-1234"}));
    EXPECT_EQ(calls[0].stdin_bytes, photos_handoff_script());
    EXPECT_EQ(nlohmann::ordered_json(*result).dump(), R"({"album":"Brisklane Duplicates","added":1,"skipped":["0F0F-AA/L0/001","x\" & do shell script \"rm -rf ~"]})");
}

TEST(PhotosHandoff, EmptyListStartsNothingAndFailuresSayWhy)
{
    testing_support::FakeTools tools;
    tools.install("osascript", {.stderr_text = "Photos got an error\n", .exit_code = 1});
    // The installed tool would fail if it were started, so a result of 0 and an empty call record
    // show that it wasn't.
    EXPECT_EQ(handoff_to_photos_album({})->added, 0U);
    EXPECT_TRUE(tools.calls("osascript").empty());
    // The tool's error output becomes the reason, without its trailing newline.
    EXPECT_EQ(handoff_to_photos_album({"ABCD"}).error(), "Could not hand off to Photos: Photos got an error");
    tools.remove("osascript");
    EXPECT_TRUE(handoff_to_photos_album({"ABCD"}).error().starts_with("Could not hand off to Photos: could not launch osascript: "));
}

// An answer is a count, a bar and a comma-separated list. A count that is no number gives 0, while
// spaces, a plus sign and a missing bar are accepted. An identifier may end in a suffix like
// "/L0/001", but "/L0" alone is not enough.
TEST(PhotosHandoff, AnswerParsing)
{
    EXPECT_EQ(parse_handoff_answer("3|").added, 3U);
    EXPECT_TRUE(parse_handoff_answer("3|").skipped.empty());
    EXPECT_EQ(parse_handoff_answer("0|AA-1, BB-2").skipped, (std::vector<std::string>{"AA-1", "BB-2"}));
    EXPECT_EQ(parse_handoff_answer("many|AA").added, 0U);
    EXPECT_EQ(parse_handoff_answer(" +7 ").added, 7U);
    EXPECT_TRUE(is_photos_uuid("8F2C-11AA/L0/001"));
    EXPECT_FALSE(is_photos_uuid("8F2C/L0"));
    EXPECT_FALSE(is_photos_uuid("\"quoted\""));
}

}  // namespace
}  // namespace brisklane::media
