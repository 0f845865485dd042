#include "safety/cleanup_session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/file_read.h"
#include "core/time_text.h"
#include "support/fake_home.h"

extern char** environ;

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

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
    EXPECT_EQ(manifest_text(s).value(), final_text);

    s.status = "pending";
    s.pid = 4242;
    s.deleted_files[0].length = 1000;
    s.deleted_files[0].trashed_name.reset();
    const std::string pending = manifest_text(s).value();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), '\n') + 1, 18);
    EXPECT_NE(pending.find("\"trashed_name\": null,\n      \"length\": 1000\n"), std::string::npos);
    EXPECT_NE(pending.find("\"status\": \"pending\",\n  \"pid\": 4242\n}"), std::string::npos);

    s.deleted_files.clear();
    s.deleted_files.push_back({"/a\t\x01/\"q\"", 0, "junk", "x", std::nullopt});
    EXPECT_NE(manifest_text(s).value().find(R"("/a\t\u0001/\"q\"")"), std::string::npos);
    s.deleted_files.clear();
    EXPECT_NE(manifest_text(s).value().find("\"deleted_files\": [],\n"), std::string::npos);
}

TEST(ManifestText, ReadsBackWhatItWrites)
{
    CleanupSession s = session_at(std::string(kId), -5);
    s.status = "pending";
    s.pid = 7;
    s.deleted_files[0].length = 12;
    auto back = read_session_manifest(manifest_text(s).value());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(manifest_text(*back).value(), manifest_text(s).value());
}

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
    EXPECT_EQ(got.has_value(), GetParam().accepted) << (got ? std::string("accepted") : got.error());
}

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
    ReadCase{"text_after_object", BL_HEAD R"("deleted_files":[],"total_bytes_freed":1,"status":"s"} {})", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });
#undef BL_FILE
#undef BL_HEAD

TEST(SessionFilePath, EverySpellingNamesTheCanonicalFile)
{
    FakeHome home;
    const fs::path canonical = session_file_path(kId).value();
    EXPECT_EQ(canonical.filename(), std::string(kId) + ".json");
    for (const char* spelling : {"0F8FAD5BD9CB469FA16570867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                                 "URN:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E"})
        EXPECT_EQ(session_file_path(spelling).value(), canonical) << spelling;
    EXPECT_EQ(session_file_path(" 0f8fad5b-d9cb-469f-a165-70867728950e").error(),
              "Invalid session id:  0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST(HistoryDir, IsPrivateAndNeverRelative)
{
    FakeHome home;
    const fs::path dir = history_dir().value();
    EXPECT_EQ(dir, home.app_data() / "history");
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // (An empty HOME falls back to the password database's home, which a test must not touch.)
    testing_support::ScopedHome relative{std::string("relative/home")};
    EXPECT_EQ(history_dir().error(), "HOME not set");
}

TEST(WriteSessionManifest, ReplacesTheFileAsAWholeWithPrivateMode)
{
    FakeHome home;
    CleanupSession s = session_at(std::string(kId), core::unix_seconds_now());
    ASSERT_EQ(write_session_manifest(s).value(), kId);
    s.status = "restored";
    ASSERT_TRUE(write_session_manifest(s));
    const fs::path path = session_file_path(kId).value();
    EXPECT_EQ(core::read_file(path).value(), manifest_text(s).value());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

class HistoryFolder : public testing::Test {
protected:
    FakeHome home;
    fs::path dir = history_dir().value();
    static constexpr std::int64_t kNow = 1'800'000'000;

    fs::path put(const CleanupSession& s)
    {
        const fs::path path = dir / (s.session_id + ".json");
        testing_support::write_text_file(path, manifest_text(s).value());
        testing_support::write_text_file(moves_journal_path(path), journal_line("/a", "a"));
        return path;
    }
};

TEST_F(HistoryFolder, PurgeKeepsSevenDaysAndDropsMalformedManifests)
{
    const fs::path edge = put(session_at(id_number(1), kNow - kHistoryRetentionSeconds));
    const fs::path old = put(session_at(id_number(2), kNow - kHistoryRetentionSeconds - 1));
    const fs::path negative = put(session_at(id_number(3), -1));
    const fs::path malformed = dir / (id_number(4) + ".json");
    testing_support::write_text_file(malformed, R"({"session_id":"x"})");
    const fs::path not_text = dir / (id_number(5) + ".json");
    testing_support::write_text_file(not_text, "\xff\xfe");
    for (const char* other : {"a.JSON", ".json", "x.tmp"})
        testing_support::write_text_file(dir / other, "{");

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
    const fs::path oldest = put(session_at(id_number(99), kNow - 1000));
    EXPECT_EQ(prune_history(kNow).value(), 1u);
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(dir / (id_number(0) + ".json")));
}

TEST_F(HistoryFolder, DeleteSessionFilesRemovesJournalAndManifest)
{
    const fs::path path = put(session_at(std::string(kId), kNow));
    ASSERT_TRUE(delete_session_files("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(moves_journal_path(path)));
    EXPECT_EQ(delete_session_files(kId).error(), "Failed to delete session: No such file or directory (os error 2)");
}

TEST(MovesJournal, ReadsConfirmedLinesOverIntentsAndSkipsBrokenOnes)
{
    FakeHome home;
    const fs::path journal = home.path() / "s.moves";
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
    EXPECT_TRUE(read_moves_journal(home.path() / "missing.moves").empty());
}

// Lines name the Trash folder an item went into; lines of older versions, which name none, still
// read, and a folder that is no absolute path makes a line of another shape.
TEST(MovesJournal, ReadsTheTrashFolderOfEachMoveBesideOlderLines)
{
    const std::string text = journal_intent_line("/v/a", "a", "/v/.Trash-0/files") + journal_line("/h/b", "b 2", "/h/T/files")
                             + journal_intent_line("/h/c", "c") + journal_line("/h/d", "d", "relative")
                             + "[\"/h/e\",\"e\",\"moved\",\"/h/T/files\"]\n";
    EXPECT_EQ(parse_journal_moves(text), (std::map<std::string, JournalMove>{
                                             {"/v/a", {"a", "/v/.Trash-0/files"}},
                                             {"/h/b", {"b 2", "/h/T/files"}},
                                             {"/h/c", {"c", std::nullopt}}}));
    EXPECT_EQ(journal_intent_line("/v/a", "a", "/v/T"), "[\"/v/a\",\"a\",\"intent\",\"/v/T\"]\n");
    EXPECT_EQ(parse_moves_journal(text).at("/h/b"), "b 2");
}

TEST(IsSessionActive, FollowsThePidOrTheRunningSet)
{
    CleanupSession s = session_at(std::string(kId), 0);
    s.pid = static_cast<std::uint32_t>(::getpid());
    EXPECT_FALSE(is_session_active(s)) << "own pid, not marked";
    const std::string mark = mark_session_active(s.session_id);
    EXPECT_TRUE(is_session_active(s));
    unmark_session_active(mark);
    EXPECT_FALSE(is_session_active(s));

    char sleep[] = "/bin/sleep";
    char forever[] = "1000";
    char* argv[] = {sleep, forever, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, sleep, nullptr, nullptr, argv, environ), 0);
    s.pid = static_cast<std::uint32_t>(child);
    EXPECT_TRUE(is_session_active(s)) << "a live process of this user";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(is_session_active(s)) << "a process that is gone";
    s.pid = 0;
    EXPECT_FALSE(is_session_active(s));
}

}  // namespace
}  // namespace brisklane::safety
