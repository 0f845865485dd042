/*
 * Pins down how a cleanup session is kept on disk: its manifest, the moves journal beside it, the
 * index of the history folder and the rules that remove old sessions. Records are written by the
 * real functions or put in place by hand, then read back and compared. Manifest and journal share
 * one spelling of paths, core::wire_path, so names that are not UTF-8 go through both. Purge and
 * prune take the current time as an argument, so their tests can sit exactly on a limit. A
 * FakeHome must exist before a history path is asked for, as that path follows the home folder.
 */
#include "safety/cleanup_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/file_read.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time_text.h"
#include "core/wire_path.h"
#include "safety/history_index.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"

// POSIX leaves it to the program to declare environ; posix_spawn below passes it on to the child.
extern char** environ;

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// The canonical spelling, lower case with hyphens. Other spellings of this id must lead to the
// same file.
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A completed session with one entry and without the optional length, pid and Trash folder; tests
// add what they need. The timestamp text is fixed and matches 1709294405 only, so tests that vary
// the number leave the two apart, which the functions under test must not mind.
CleanupSession session_at(std::string id, std::int64_t unix_timestamp)
{
    CleanupSession s;
    s.session_id = std::move(id);
    s.timestamp = "2024-03-01T12:00:05+00:00";
    s.unix_timestamp = unix_timestamp;
    s.cleanup_type = "junk";
    s.total_bytes_freed = 4096;
    s.status = "completed";
    s.deleted_files.push_back({"/Users/me/Library/Caches/com.example", 4096, "junk", "com.example", std::nullopt});
    return s;
}

// Pads the number to the twelve digits of the last group, so 7 gives
// 00000000-0000-4000-8000-000000000007, a well-formed id that differs for each number.
std::string id_number(int i) { return fmt::format("00000000-0000-4000-8000-{:012d}", i); }

TEST(ManifestText, FinalAndPendingLayouts)
{
    CleanupSession s = session_at(std::string(kId), 1709294405);
    const std::string final_text =
        "{\n"
        "  \"session_id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
        "  \"timestamp\": \"2024-03-01T12:00:05+00:00\",\n"
        "  \"unix_timestamp\": 1709294405,\n"
        "  \"cleanup_type\": \"junk\",\n"
        "  \"deleted_files\": [\n"
        "    {\n"
        "      \"original_path\": \"/Users/me/Library/Caches/com.example\",\n"
        "      \"size\": 4096,\n"
        "      \"category\": \"junk\",\n"
        "      \"trashed_name\": \"com.example\"\n"
        "    }\n"
        "  ],\n"
        "  \"total_bytes_freed\": 4096,\n"
        "  \"status\": \"completed\"\n"
        "}";
    EXPECT_EQ(manifest_text(s), final_text);

    s.status = "pending";
    s.pid = 4242;
    s.deleted_files[0].length = 1000;
    s.deleted_files[0].trashed_name.reset();
    const std::string pending = manifest_text(s);
    // The layout above has 16 lines; length and pid add one each, which makes 18. The text has no
    // final newline, hence the + 1.
    EXPECT_EQ(std::count(pending.begin(), pending.end(), '\n') + 1, 18);
    // A missing trashed_name is written as null, whereas length and pid are left out altogether
    // when they are not set.
    EXPECT_NE(pending.find("\"trashed_name\": null,\n      \"length\": 1000\n"), std::string::npos);
    EXPECT_NE(pending.find("\"status\": \"pending\",\n  \"pid\": 4242\n}"), std::string::npos);

    s.deleted_files.clear();
    s.deleted_files.push_back({"/a\t\x01/\"q\"", 0, "junk", "x", std::nullopt});
    EXPECT_NE(manifest_text(s).find(R"("/a\t\u0001/\"q\"")"), std::string::npos);
    s.deleted_files.clear();
    // An empty list stays on one line as [], unlike a filled one, which is spread over several.
    EXPECT_NE(manifest_text(s).find("\"deleted_files\": [],\n"), std::string::npos);
}

TEST(ManifestText, ReadsBackWhatItWrites)
{
    CleanupSession s = session_at(std::string(kId), -5);
    s.status = "pending";
    s.pid = 7;
    s.deleted_files[0].length = 12;
    auto back = read_session_manifest(manifest_text(s));
    ASSERT_TRUE(back) << back.error();
    // Comparing the texts covers all fields at once, the negative timestamp and both optional
    // numbers included.
    EXPECT_EQ(manifest_text(*back), manifest_text(s));
}

// The manifest is written without building a JSON value; its bytes must stay those the value's
// own dump gives, for every kind of text a record may hold.
struct TextCase {
    const char* name;
    std::string text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
class ManifestBytes : public testing::TestWithParam<TextCase> {};

TEST_P(ManifestBytes, AreThoseOfTheRecordsJsonValue)
{
    // The same text goes into all the free text fields, so a difference in escaping between path
    // and plain fields shows up. The numbers are the largest that 32 and 64 bits hold, where a
    // detour through a signed type or a double would change the digits.
    const std::string& text = GetParam().text;
    CleanupSession s = session_at(std::string(kId), -7);
    s.cleanup_type = text;
    s.status = text;
    s.pid = 4294967295u;
    s.deleted_files.push_back({"/p/" + text, 18446744073709551615ull, text, text, 3, "/t/" + text});
    s.deleted_files.push_back({text, 0, "", std::nullopt, std::nullopt, std::nullopt});
    // The library's default handler throws on text that is not UTF-8; replace writes a substitute
    // character instead, and the direct writer has to give the same bytes.
    EXPECT_EQ(manifest_text(s), core::Json(s).dump(2, ' ', false, core::Json::error_handler_t::replace));
    // The second round covers the shortest form: no pid and an empty list.
    s.pid.reset();
    s.deleted_files.clear();
    EXPECT_EQ(manifest_text(s), core::Json(s).dump(2, ' ', false, core::Json::error_handler_t::replace));
}

// The journal's lines are written directly too, and read back by the same parser as the library's.
TEST_P(ManifestBytes, JournalLinesAreThoseOfTheirJsonArrays)
{
    const std::string& text = GetParam().text;
    const auto compact = [](core::Json array) { return core::dump_compact(array) + '\n'; };
    // The prefixes make both the path and the folder absolute whatever the row's text is, since a
    // folder that is not absolute gives a line of another shape.
    const std::string original = "/p/" + text;
    const std::string folder = "/t/" + text;
    EXPECT_EQ(journal_line(original, text), compact(core::Json::array({core::wire_path(original), core::wire_path(text)})));
    EXPECT_EQ(journal_line(original, text, folder),
              compact(core::Json::array({core::wire_path(original), core::wire_path(text), core::wire_path(folder)})));
    // In a confirmed line the third element is the folder. In an intent line it is the word
    // "intent" and the folder moves to fourth place. An absolute folder starts with a slash, so
    // the two cannot be confused.
    EXPECT_EQ(journal_intent_line(original, text),
              compact(core::Json::array({core::wire_path(original), core::wire_path(text), "intent"})));
    EXPECT_EQ(journal_intent_line(original, text, folder),
              compact(core::Json::array({core::wire_path(original), core::wire_path(text), "intent", core::wire_path(folder)})));
}

// The control row passes its length, 8, because a string built from the bare literal would end at
// the NUL. The not_utf8 row strings together two bytes that never occur in UTF-8, an overlong
// slash, an encoded surrogate and a sequence cut short at the end.
INSTANTIATE_TEST_SUITE_P(Texts, ManifestBytes, testing::Values(
    TextCase{"plain", "notes.txt"},
    TextCase{"escaped", "q\"b\\s/\b\f\n\r\t"},
    TextCase{"control", std::string("nul\0 \x01\x1f\x7f", 8)},
    TextCase{"multibyte", "caf\xC3\xA9 \xF0\x9F\x93\x81"},
    TextCase{"not_utf8", "bad\xFF\xFE \xC0\xAF \xED\xA0\x80 a\xE2\x82"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct ReadCase {
    const char* name;
    const char* json;
    bool accepted;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
class ReadSessionManifest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadSessionManifest, IsStrict)
{
    auto got = read_session_manifest(GetParam().json);
    // If the outcome is not the expected one, the output says either that the text was accepted or
    // why the reader refused it.
    EXPECT_EQ(got.has_value(), GetParam().accepted) << (got ? std::string("accepted") : got.error());
}

// Both pieces are left open on purpose: BL_FILE lacks its closing brace so that a row can add
// fields to the entry, and BL_HEAD ends in a comma so that a row must go on with deleted_files.
#define BL_FILE R"({"original_path":"/a","size":1,"category":"junk")"
#define BL_HEAD R"({"session_id":"x","timestamp":"t","unix_timestamp":1,"cleanup_type":"junk",)"
INSTANTIATE_TEST_SUITE_P(Manifests, ReadSessionManifest, testing::Values(
    ReadCase{"minimal",           BL_HEAD R"("deleted_files":[)" BL_FILE R"(}],"total_bytes_freed":1,"status":"s"})", true},
    ReadCase{"nulls_read_absent", BL_HEAD R"("deleted_files":[)" BL_FILE R"(,"trashed_name":null,"length":null}],"total_bytes_freed":1,"status":"s","pid":null})", true},
    ReadCase{"extra_keys",        BL_HEAD R"("deleted_files":[],"total_bytes_freed":1,"status":"s","more":{"a":[1]}})", true},
    ReadCase{"missing_status",    BL_HEAD R"("deleted_files":[],"total_bytes_freed":1})", false},
    ReadCase{"key_twice",         BL_HEAD R"("deleted_files":[],"total_bytes_freed":1,"status":"s","status":"t"})", false},
    ReadCase{"negative_size",     BL_HEAD R"("deleted_files":[{"original_path":"/a","size":-1,"category":"j"}],"total_bytes_freed":1,"status":"s"})", false},
    ReadCase{"fractional_size",   BL_HEAD R"("deleted_files":[{"original_path":"/a","size":1.0,"category":"j"}],"total_bytes_freed":1,"status":"s"})", false},
    ReadCase{"pid_too_large",     BL_HEAD R"("deleted_files":[],"total_bytes_freed":1,"status":"s","pid":4294967296})", false},
    ReadCase{"text_after_object", BL_HEAD R"("deleted_files":[],"total_bytes_freed":1,"status":"s"} {})", false},
    ReadCase{"escaped_path",      BL_HEAD R"("deleted_files":[{"original_path":"/caf\u0000E9","size":1,"category":"j","trashed_name":"caf\u0000E9"}],"total_bytes_freed":1,"status":"s"})", true},
    ReadCase{"malformed_escape",  BL_HEAD R"("deleted_files":[{"original_path":"/a\u0000zz","size":1,"category":"j"}],"total_bytes_freed":1,"status":"s"})", false},
    ReadCase{"escape_of_text",    BL_HEAD R"("deleted_files":[{"original_path":"/a\u000041","size":1,"category":"j"}],"total_bytes_freed":1,"status":"s"})", false},
    ReadCase{"malformed_folder",  BL_HEAD R"("deleted_files":[)" BL_FILE R"(,"trash_folder":"/T\u0000"}],"total_bytes_freed":1,"status":"s"})", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });
#undef BL_FILE
#undef BL_HEAD

TEST(SessionFilePath, EverySpellingNamesTheCanonicalFile)
{
    FakeHome home;
    const fs::path canonical = session_file_path(kId).value();
    EXPECT_EQ(canonical.filename(), std::string(kId) + ".json");
    // Without hyphens, in braces, and as a URN in mixed case. If these led to different files, one
    // session could be stored twice and deleted only once.
    for (const char* spelling : {"0F8FAD5BD9CB469FA16570867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                                 "URN:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E"})
        EXPECT_EQ(session_file_path(spelling).value(), canonical) << spelling;
    // Spaces are not trimmed, and the message repeats the id as it was given, which is why two
    // spaces follow the colon.
    EXPECT_EQ(session_file_path(" 0f8fad5b-d9cb-469f-a165-70867728950e").error(),
              "Invalid session id:  0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST(HistoryDir, IsPrivateAndNeverRelative)
{
    FakeHome home;
    const fs::path dir = history_dir().value();
    EXPECT_EQ(dir, home.app_data() / "history");
    // Mode 0700, since the manifests name the user's files. Asking for the folder also creates it,
    // or there would be no permissions to look at here.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // (An empty HOME falls back to the password database's home, which a test must not touch.)
    testing_support::ScopedHome relative{std::string("relative/home")};
    // A relative home is treated like none at all; otherwise the history would depend on the
    // current directory.
    EXPECT_EQ(history_dir().error(), "HOME not set");
}

TEST(WriteSessionManifest, ReplacesTheFileAsAWholeWithPrivateMode)
{
    FakeHome home;
    CleanupSession s = session_at(std::string(kId), core::unix_seconds_now());
    ASSERT_EQ(write_session_manifest(s).value(), kId);
    // The second write has other content under the same id, and the file must then hold exactly
    // the new text with nothing left of the first.
    s.status = "restored";
    ASSERT_TRUE(write_session_manifest(s));
    const fs::path path = session_file_path(kId).value();
    EXPECT_EQ(core::read_file(path).value(), manifest_text(s));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Each failing step names itself: the temporary file, or the rename that puts it in place.
TEST(WriteSessionManifest, AFailureSaysWhichStepFailedAndKeepsTheEarlierManifest)
{
    FakeHome home;
    CleanupSession s = session_at(std::string(kId), core::unix_seconds_now());
    const fs::path path = session_file_path(kId).value();
    {
        SCOPED_TRACE("rename");
        fs::create_directories(path / "in the way");  // a rename cannot replace a folder that holds something
        auto written = write_session_manifest(s);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "Failed to finalize manifest: Is a directory (os error 21)");
        // Clears the way again, because the next write has to succeed and provide the earlier
        // manifest.
        fs::remove_all(path);
    }
    ASSERT_TRUE(write_session_manifest(s));
    // Read before the mount below covers the history folder and hides this file.
    const std::string earlier = core::read_file(path).value();
    {
        SCOPED_TRACE("temporary file");
        // A file system with no inode left to give: the temporary file cannot be made.
        const testing_support::TmpfsVolume full(home.path() / "full", "size=1m,nr_inodes=2,mode=0700");
        BRISKLANE_SKIP_UNLESS_MOUNTED(full.error() != 0, "a tmpfs without free inodes");
        // Of the two inodes the volume's root folder takes one and this file the other, so
        // creating anything more fails with ENOSPC although there are bytes left.
        testing_support::write_text_file(full.path() / "only", "the last inode");
        // Puts the full volume in the place of the history folder. It is declared after the
        // volume, so it is unmounted first when the block ends, and the check after the block sees
        // the real folder again.
        const testing_support::ScopedMount over_history(full.path(), path.parent_path());
        BRISKLANE_SKIP_UNLESS_MOUNTED(over_history.error() != 0, "a bind mount over the history folder");
        s.status = "restored";
        auto written = write_session_manifest(s);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "Failed to write temp manifest: No space left on device (os error 28)");
    }
    EXPECT_EQ(core::read_file(path).value(), earlier);
}

class HistoryFolder : public testing::Test {
protected:
    FakeHome home;
    // Members are initialised in the order they are declared, so home must stay above dir; the
    // other way round, dir would be taken from the real home.
    fs::path dir = history_dir().value();
    // A fixed time keeps the ages exact to the second however long a test takes.
    static constexpr std::int64_t kNow = 1'800'000'000;

    // Writes the files directly, so a test decides itself when a purge or prune runs, and gives
    // the manifest a journal so that its removal can be checked too. Returns the manifest's path.
    fs::path put(const CleanupSession& s)
    {
        const fs::path path = dir / (s.session_id + ".json");
        testing_support::write_text_file(path, manifest_text(s));
        testing_support::write_text_file(moves_journal_path(path), journal_line("/a", "a"));
        return path;
    }
};

TEST_F(HistoryFolder, PurgeKeepsSevenDaysAndDropsMalformedManifests)
{
    // The limit belongs to the kept side: an age of exactly kHistoryRetentionSeconds stays, one
    // second more goes.
    const fs::path edge = put(session_at(id_number(1), kNow - kHistoryRetentionSeconds));
    const fs::path old = put(session_at(id_number(2), kNow - kHistoryRetentionSeconds - 1));
    const fs::path negative = put(session_at(id_number(3), -1));
    const fs::path malformed = dir / (id_number(4) + ".json");
    // Readable text that lacks the required fields counts as malformed and goes, unlike the next
    // file, which is not text at all and stays.
    testing_support::write_text_file(malformed, R"({"session_id":"x"})");
    const fs::path not_text = dir / (id_number(5) + ".json");
    testing_support::write_text_file(not_text, "\xff\xfe");
    // The suffix is matched with its case, and a bare ".json" has no name before it. All three
    // hold broken JSON, so they would be purged if they were taken for manifests.
    for (const char* other : {"a.JSON", ".json", "x.tmp"})
        testing_support::write_text_file(dir / other, "{");

    // The three are old, negative and malformed.
    EXPECT_EQ(purge_history(kNow).value(), 3u);
    EXPECT_TRUE(fs::exists(edge));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(moves_journal_path(old))) << "the journal goes with its manifest";
    EXPECT_FALSE(fs::exists(negative));
    EXPECT_FALSE(fs::exists(malformed));
    EXPECT_TRUE(fs::exists(not_text)) << "a file that is not text is never purged";
    for (const char* other : {"a.JSON", ".json", "x.tmp"})
        EXPECT_TRUE(fs::exists(dir / other)) << other;
}

TEST_F(HistoryFolder, PruneKeepsTheFiftyNewest)
{
    for (int i = 0; i < 50; ++i)
        put(session_at(id_number(i), kNow - 100 + i));
    EXPECT_EQ(prune_history(kNow).value(), 0u);
    // The file is written last but carries the earliest timestamp, so it is the one to go: what
    // counts is the time in the manifest, not that of the file. At 1000 seconds it is far from the
    // age limit, so only the count of fifty can remove it.
    const fs::path oldest = put(session_at(id_number(99), kNow - 1000));
    EXPECT_EQ(prune_history(kNow).value(), 1u);
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(dir / (id_number(0) + ".json")));
}

// The index of the history folder. Each case starts from fifty fresh manifests whose pass has
// written the index, does what another program, a user or a kill may do behind the index's back,
// and prunes again: the folder must end as a pass that read every manifest would leave it, and
// the index must then name exactly the manifests that stay.
struct IndexCase {
    const char* name;
    std::function<void(const fs::path& dir)> behind_the_index;
    std::set<int> staying;  // the ids of id_number still in the folder afterwards
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
class HistoryIndexed : public testing::TestWithParam<IndexCase> {};

// Ids 0 to 49 without those in gone, plus those in added. For example ({5}, {60}) gives 49 + 1 =
// 50 ids.
std::set<int> first_fifty_but(std::initializer_list<int> gone, std::initializer_list<int> added = {})
{
    std::set<int> ids;
    for (int i = 0; i < 50; ++i)
        ids.insert(i);
    for (int i : gone)
        ids.erase(i);
    ids.insert(added);
    return ids;
}

constexpr std::int64_t kIndexNow = 1'800'000'000;

fs::path manifest_of(const fs::path& dir, int i) { return dir / (id_number(i) + ".json"); }

// A manifest put in place by another writer: a new file renamed over the old one, as every
// writer of manifests does, so it is a new file even where its length and time are the old ones.
void replace_manifest(const fs::path& dir, const CleanupSession& s)
{
    // The temporary file is in the same folder, because a rename works only within one file
    // system. Its name does not end in .json, so it does not pass for a manifest while it exists.
    const fs::path temporary = dir / (s.session_id + ".tmp");
    testing_support::write_text_file(temporary, manifest_text(s));
    fs::rename(temporary, dir / (s.session_id + ".json"));
}

TEST_P(HistoryIndexed, PrunesAsIfEveryManifestWereReadAgain)
{
    FakeHome home;
    const fs::path dir = history_dir().value();
    for (int i = 0; i < 50; ++i)
        testing_support::write_text_file(manifest_of(dir, i), manifest_text(session_at(id_number(i), kIndexNow - 100 + i)));
    // The fifty are all recent and within the limit, so nothing goes; the pass is run for the
    // index it writes, and the next line makes sure the case starts from a complete one.
    ASSERT_EQ(prune_history(kIndexNow).value(), 0u);
    ASSERT_EQ(parse_history_index(core::read_file(dir / kHistoryIndexName).value()).value().size(), 50u);

    // What the prune afterwards returns is ignored, since the number removed differs from case to
    // case; the folder and the index are what is compared.
    GetParam().behind_the_index(dir);
    (void)prune_history(kIndexNow);

    std::set<int> staying;
    // Looks beyond the first fifty, as the cases use ids up to 99, and a manifest that should have
    // gone must be noticed.
    for (int i = 0; i < 100; ++i)
        if (fs::exists(manifest_of(dir, i)))
            staying.insert(i);
    EXPECT_EQ(staying, GetParam().staying);
    const auto index = parse_history_index(core::read_file(dir / kHistoryIndexName).value());
    ASSERT_TRUE(index) << index.error();
    std::set<std::string> indexed;
    // Collected into a set, so the order of the index's entries does not matter.
    for (const IndexedManifest& e : *index)
        indexed.insert(e.name);
    std::set<std::string> expected;
    for (int i : GetParam().staying)
        expected.insert(id_number(i) + ".json");
    EXPECT_EQ(indexed, expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, HistoryIndexed, testing::Values(
    // A data folder of an older version has no index: it is built from the manifests.
    IndexCase{"missing_index", [](const fs::path& dir) {
        fs::remove(dir / kHistoryIndexName);
        // Id 99 is older than the other fifty and makes fifty-one, so it is the one that goes and
        // ids 0 to 49 stay. That can only come out right if the rebuilt index knows all the
        // timestamps.
        testing_support::write_text_file(manifest_of(dir, 99), manifest_text(session_at(id_number(99), kIndexNow - 1000)));
    }, first_fifty_but({})},
    IndexCase{"torn_index", [](const fs::path& dir) {
        const std::string text = core::read_file(dir / kHistoryIndexName).value();
        // Half of the text is no longer valid JSON, so the index must be built anew instead of
        // being used as far as it goes.
        testing_support::write_text_file(dir / kHistoryIndexName, text.substr(0, text.size() / 2));
        testing_support::write_text_file(manifest_of(dir, 99), manifest_text(session_at(id_number(99), kIndexNow - 1000)));
    }, first_fifty_but({})},
    // A write killed after its rename and before the index was saved: the index names the old
    // file. The new one has the same length, and may have the same time.
    IndexCase{"manifest_replaced_after_the_index", [](const fs::path& dir) {
        // The index still has id 10 at 90 seconds old, while the new file is one second past the
        // limit. Both timestamps have ten digits, so the length gives nothing away. If the old
        // entry were believed, the manifest would stay.
        replace_manifest(dir, session_at(id_number(10), kIndexNow - kHistoryRetentionSeconds - 1));
    }, first_fifty_but({10})},
    // Removed by hand: the index's entry must not make the next manifest the fifty-first.
    IndexCase{"manifest_removed_by_hand", [](const fs::path& dir) {
        // This leaves 49 files, and id 60 makes fifty again, so nothing more may go. With the
        // stale entry of id 5 counted in, there would be fifty-one and id 0, the oldest, would be
        // lost.
        fs::remove(manifest_of(dir, 5));
        ASSERT_TRUE(write_session_manifest(session_at(id_number(60), kIndexNow)));
    }, first_fifty_but({5}, {60})},
    // Added by another program without the index: it takes part like any other.
    IndexCase{"manifest_added_without_the_index", [](const fs::path& dir) {
        // Two strays at once: id 99 is valid but the oldest of fifty-one, and id 98 is malformed.
        // Both go, for different reasons, and neither may be left in the index.
        testing_support::write_text_file(manifest_of(dir, 99), manifest_text(session_at(id_number(99), kIndexNow - 1000)));
        testing_support::write_text_file(manifest_of(dir, 98), R"({"session_id":"x"})");
    }, first_fifty_but({})},
    // A manifest the index knows as it is now is not read again: what a pass costs no longer
    // grows with the sessions' items. (Bytes changed in place with the length and the time put
    // back are the one change the index cannot see.)
    IndexCase{"unchanged_manifest_not_read_again", [](const fs::path& dir) {
        const fs::path path = manifest_of(dir, 7);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string text = core::read_file(path).value();
        // Spaces of the same length are no manifest, so a pass that read the file again would drop
        // it. That id 7 stays shows it was not read.
        testing_support::write_text_file(path, std::string(text.size(), ' '));
        const std::array<timespec, 2> times{before.st_atim, before.st_mtim};
        // Restores the time to the nanosecond, which is the precision the index keeps in
        // modified_ns; a rounded time would look like a change and cause a new read.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
    }, first_fifty_but({})}),
    [](const testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// The index reads back what it writes, a name that is not UTF-8 included, and refuses anything
// else, so a garbled index is rebuilt rather than trusted.
TEST(HistoryIndexText, ReadsBackWhatItWritesAndRefusesAnythingElse)
{
    // The second entry takes the values to their edges: a name with a byte that is not UTF-8, size
    // zero and times before 1970.
    const std::vector<IndexedManifest> entries{{"a.json", 12, 3456, 1'700'000'000'123'456'789, 1'700'000'000},
                                               {"bad\xff.json", 13, 0, -5, -1}};
    EXPECT_EQ(parse_history_index(history_index_text(entries)).value(), entries);
    // Refused in turn: no text, no keys, another version, a negative inode, an entry without
    // unix_timestamp, and text after the object.
    for (const char* text : {"", "{}", R"({"version":2,"manifests":[]})",
                             R"({"version":1,"manifests":[{"name":"a.json","inode":-1,"size_bytes":1,"modified_ns":1,"unix_timestamp":1}]})",
                             R"({"version":1,"manifests":[{"name":"a.json","inode":1,"size_bytes":1,"modified_ns":1}]})",
                             R"({"version":1,"manifests":[]} x)"})
        EXPECT_FALSE(parse_history_index(text)) << text;
}

TEST_F(HistoryFolder, DeleteSessionFilesRemovesJournalAndManifest)
{
    const fs::path path = put(session_at(std::string(kId), kNow));
    // Given in braces and upper case, the id must still find the files that were written under the
    // canonical one.
    ASSERT_TRUE(delete_session_files("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(moves_journal_path(path)));
    // Deleting a session a second time is an error and not a quiet success, so the caller learns
    // that there was nothing left.
    EXPECT_EQ(delete_session_files(kId).error(), "Failed to delete session: No such file or directory (os error 2)");
}

TEST(MovesJournal, ReadsConfirmedLinesOverIntentsAndSkipsBrokenOnes)
{
    FakeHome home;
    const fs::path journal = home.path() / "s.moves";
    // For x.txt the confirmed "x 2.txt" holds even against the later intent "x 3.txt". Of two
    // confirmed lines for z the last one counts. The intent without a confirmation is still used,
    // since the move may have happened just before the process ended.
    for (const std::string& line : {journal_intent_line("/a/x.txt", "x.txt"), journal_line("/a/x.txt", "x 2.txt"),
                                    journal_intent_line("/a/x.txt", "x 3.txt"), std::string("not json\n"),
                                    std::string("[\"/a/y\",1]\n"), journal_line("/a/z", "z"), journal_line("/a/z", "z 2"),
                                    journal_intent_line("/a/only-intent", "only-intent 4")})
        ASSERT_TRUE(append_journal_line(journal, line));
    const auto moves = read_moves_journal(journal);
    EXPECT_EQ(moves, (std::map<std::string, std::string>{
                         {"/a/x.txt", "x 2.txt"}, {"/a/z", "z 2"}, {"/a/only-intent", "only-intent 4"}}));
    EXPECT_EQ(journal_line("/a/b", "b 2"), "[\"/a/b\",\"b 2\"]\n");
    EXPECT_EQ(fs::status(journal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A journal that does not exist reads as one without moves, so callers need not check for the
    // file first.
    EXPECT_TRUE(read_moves_journal(home.path() / "missing.moves").empty());
}

// Lines name the Trash folder an item went into; lines of older versions, which name none, still
// read, and a folder that is no absolute path makes a line of another shape.
TEST(MovesJournal, ReadsTheTrashFolderOfEachMoveBesideOlderLines)
{
    // The lines for a, b and c are accepted, with c keeping no folder. The line for d drops out
    // because its folder is relative, and the one for e because four elements are read only with
    // "intent" in third place.
    const std::string text = journal_intent_line("/v/a", "a", "/v/.Trash-0/files") + journal_line("/h/b", "b 2", "/h/T/files")
                             + journal_intent_line("/h/c", "c") + journal_line("/h/d", "d", "relative")
                             + "[\"/h/e\",\"e\",\"moved\",\"/h/T/files\"]\n";
    EXPECT_EQ(parse_journal_moves(text), (std::map<std::string, JournalMove>{
                                             {"/v/a", {"a", "/v/.Trash-0/files"}},
                                             {"/h/b", {"b 2", "/h/T/files"}},
                                             {"/h/c", {"c", std::nullopt}}}));
    EXPECT_EQ(journal_intent_line("/v/a", "a", "/v/T"), "[\"/v/a\",\"a\",\"intent\",\"/v/T\"]\n");
    // The simpler reader gives the name alone, without the folder.
    EXPECT_EQ(parse_moves_journal(text).at("/h/b"), "b 2");
}

// A name is bytes. Each row's name goes through a real manifest and a real journal and must come
// back byte for byte; the files stay valid UTF-8, and a name that is valid text stays itself in
// them, so older readers and files read as before.
struct NameCase {
    const char* name;
    std::string_view bytes;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class SessionNames : public testing::TestWithParam<NameCase> {};

TEST_P(SessionNames, ReadBackByteForByteFromTheManifestAndTheJournal)
{
    FakeHome home;
    const std::string name(GetParam().bytes);
    const std::string original = (home.path() / "Downloads" / name).string();
    // The odd name is part of the Trash folder as well, so original path, trashed name and folder
    // all carry the bytes in question.
    const std::string folder = (home.path() / ".local/share/Trash/files" / name).string();
    CleanupSession s = session_at(std::string(kId), core::unix_seconds_now());
    s.deleted_files = {{original, 10, "cli_delete", name + " 2", 10, folder}};
    ASSERT_TRUE(write_session_manifest(s));
    const fs::path manifest = session_file_path(kId).value();
    const std::string text = core::read_file(manifest).value();
    EXPECT_TRUE(core::is_valid_utf8(text));
    // The manifest must hold the path exactly as wire_path spells it, which for valid text is the
    // path itself.
    EXPECT_NE(text.find(core::Json(core::wire_path(original)).dump()), std::string::npos);
    const auto back = read_session_manifest(text);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->deleted_files.size(), 1u);
    EXPECT_EQ(back->deleted_files[0].original_path, original);
    EXPECT_EQ(back->deleted_files[0].trashed_name, name + " 2");
    EXPECT_EQ(back->deleted_files[0].trash_folder, folder);

    const fs::path journal = moves_journal_path(manifest);
    // One append may carry several lines: both intents go in together. Only the first is confirmed
    // afterwards, so the second keeps its intended name and has no folder.
    ASSERT_TRUE(append_journal_line(journal, journal_intent_line(original, name, folder) + journal_intent_line("/o/" + name, name)));
    ASSERT_TRUE(append_journal_line(journal, journal_line(original, name + " 2", folder)));
    EXPECT_TRUE(core::is_valid_utf8(core::read_file(journal).value()));
    EXPECT_EQ(read_journal_moves(journal), (std::map<std::string, JournalMove>{
                                               {original, {name + " 2", folder}}, {"/o/" + name, {name, std::nullopt}}}));
}

// From latin1 on, the rows are not valid UTF-8. The overlong pair C0 AF matters most in a path,
// since a lax decoder would turn it into a slash and so into another path.
INSTANTIATE_TEST_SUITE_P(Names, SessionNames, testing::Values(
    NameCase{"plain",               "notes.txt"},
    NameCase{"valid_multibyte",     "caf\xC3\xA9 \xF0\x9F\x93\x81"},
    NameCase{"control_character",   "tab\tname"},
    NameCase{"latin1",              "caf\xE9"},
    NameCase{"two_invalid_bytes",   "bad\xFF\xFE"},
    NameCase{"overlong_slash",      "\xC0\xAF"},
    NameCase{"encoded_surrogate",   "\xED\xA0\x80"},
    NameCase{"truncated_sequence",  "a\xE2\x82"},
    NameCase{"stray_continuation",  "x\x80y"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// A journal line whose path is in no wire form names no move (as any line of another shape);
// the lines around it still read.
TEST(MovesJournal, ALineWithAMalformedPathCountsAsNothing)
{
    // The bad spelling sits in a different element each time: in the path for b, in the name for
    // c, where nothing follows the NUL, and in the folder for d, where 41 is a plain letter.
    const std::string text = journal_line("/h/a", "a") + "[\"/h/b\\u0000zz\",\"b\"]\n" + "[\"/h/c\",\"c\\u0000\"]\n"
                             + "[\"/h/d\",\"d\",\"intent\",\"/T\\u000041\"]\n" + journal_line("/h/e", "e");
    EXPECT_EQ(parse_moves_journal(text), (std::map<std::string, std::string>{{"/h/a", "a"}, {"/h/e", "e"}}));
}

TEST(IsSessionActive, FollowsThePidOrTheRunningSet)
{
    CleanupSession s = session_at(std::string(kId), 0);
    s.pid = static_cast<std::uint32_t>(::getpid());
    // A process's own pid proves nothing, because it is alive whenever it asks. For its own
    // sessions the running set decides, and another process is judged by its pid.
    EXPECT_FALSE(is_session_active(s)) << "own pid, not marked";
    // Unmarking takes the value returned here, so it has to be kept until the session is done.
    const std::string mark = mark_session_active(s.session_id);
    EXPECT_TRUE(is_session_active(s));
    unmark_session_active(mark);
    EXPECT_FALSE(is_session_active(s));

    // Arrays and not literals, because argv takes pointers to non-const char.
    char sleep[] = "/bin/sleep";
    char forever[] = "1000";
    char* argv[] = {sleep, forever, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, sleep, nullptr, nullptr, argv, environ), 0);
    s.pid = static_cast<std::uint32_t>(child);
    EXPECT_TRUE(is_session_active(s)) << "a live process of this user";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child had to be waited for as well as killed: until it is reaped, a dead child keeps its
    // pid and can still look alive.
    EXPECT_FALSE(is_session_active(s)) << "a process that is gone";
    // 0 names no process. To kill() it means the caller's own group, so a plain probe would
    // succeed and the session would seem to run for good.
    s.pid = 0;
    EXPECT_FALSE(is_session_active(s));
}

}  // namespace
}  // namespace brisklane::safety
