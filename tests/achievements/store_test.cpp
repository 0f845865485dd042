/*
 * Pins the saved text of the achievements store, its file handling and the summary built from it.
 * The text tests run parse_store and store_text against each other, while the file tests use real
 * paths in a temporary folder. A read gives a store and an unreadable flag; the next write takes
 * the matching OldStoreFile value, which decides whether the old file is moved aside. The summary
 * tests pass the day in, so their results don't depend on the clock.
 */
#include "achievements/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file_read.h"
#include "support/app_bundles.h"
#include "support/child_test.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::achievements {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text_file;

// There is no field for a partial result, because one bad member refuses the whole text.
struct ReadCase {
    const char* name;
    std::string_view text;
    bool accepted;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
class ParseStore : public testing::TestWithParam<ReadCase> {};

TEST_P(ParseStore, AcceptsOrRejectsTheWholeFile)
{
    const ReadCase& c = GetParam();
    auto store = parse_store(c.text);
    // The conditional asks for error() only when there is no value to read.
    EXPECT_EQ(store.has_value(), c.accepted) << (store ? "accepted" : store.error());
}

// The numbers sit on the edges of their types: 4294967295 is the last u32 and passes, 4294967296
// doesn't, and 18446744073709551616 is one past u64. 1.0 is refused although it is whole. Badge
// keys must be plain decimals below 256, so "0" passes while "07" and "256" fail.
INSTANTIATE_TEST_SUITE_P(Files, ParseStore, testing::Values(
    ReadCase{"empty_object", "{}", true},
    ReadCase{"unknown_member_ignored", R"({"opted_in":true,"theme":"dark"})", true},
    ReadCase{"blanks_around", " \n{\"scans_today\":3}\r\n\t", true},
    ReadCase{"duplicate_member", R"({"opted_in":true,"opted_in":false})", false},
    ReadCase{"duplicate_inside_badges", R"({"badges":{"5":1,"5":2}})", false},
    ReadCase{"byte_order_mark", "\xEF\xBB\xBF{}", false},
    ReadCase{"scans_today_negative", R"({"scans_today":-1})", false},
    ReadCase{"scans_today_past_u32", R"({"scans_today":4294967296})", false},
    ReadCase{"scans_today_u32_max", R"({"scans_today":4294967295})", true},
    ReadCase{"scans_today_fraction", R"({"scans_today":1.0})", false},
    ReadCase{"files_past_u64", R"({"pending_scan":{"files":18446744073709551616,"bytes":0,"secs":0}})", false},
    ReadCase{"scan_day_past_i64", R"({"scan_days":[9223372036854775808]})", false},
    ReadCase{"scan_day_negative", R"({"scan_days":[-3]})", true},
    ReadCase{"unsent_badge_256", R"({"unsent":[256]})", false},
    ReadCase{"badge_key_256", R"({"badges":{"256":1}})", false},
    ReadCase{"badge_key_letters", R"({"server_seen":{"x":1}})", false},
    ReadCase{"badge_key_leading_zero", R"({"badges":{"07":1}})", false},
    ReadCase{"badge_key_zero", R"({"badges":{"0":1}})", true},
    ReadCase{"pending_scan_lacks_secs", R"({"pending_scan":{"files":1,"bytes":2}})", false},
    ReadCase{"server_progress_wrong_type", R"({"server":{"progress":{"scanned_today":1}}})", false},
    ReadCase{"token_number", R"({"token":5})", false},
    ReadCase{"trailing_text", R"({}x)", false},
    ReadCase{"two_objects", R"({}{})", false},
    ReadCase{"invalid_utf8", "{\"share_urls\":{\"x\":\"\xC3\x28\"}}", false},
    ReadCase{"not_an_object", "[]", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Fills unsent, scan_days and server.earned in descending order, so a writer that sorts a list can
// be told from one that keeps its order.
Store full_store()
{
    Store s;
    s.opted_in = true;
    s.token = "secret-token";
    s.badges = {{12, 1700000000}, {3, 1600000000}};
    s.server_seen = {{29, 1700000500}};
    s.unsent = {12, 3};
    s.share_urls = {{"x", "https://x.example/a"}, {"bluesky", "https://bsky.example/b"}};
    s.last_checkin_day = 19700;
    s.scans_day = 19701;
    s.scans_today = 2;
    s.pending_scan = ScanTotals{10, 2048, 7};
    ServerStatus server;
    server.earned = {29, 4};
    server.progress.total_days = 5;
    server.progress.scanned_today = true;
    server.progress.total_scans = 9;
    // This token is nested in the server reply, so dropping the store's own token is not enough to
    // keep it out of the file.
    server.token = "reply-token";
    s.server = server;
    s.scan_days = {19701, 19650};
    return s;
}

TEST(StoreText, WritesTheCanonicalFormWithoutTheToken)
{
    // The writer sorts unsent to [3,12] and scan_days to [19650,19701] but keeps server.earned as
    // [29,4]. Badge keys go by number, so "3" comes before "12", which text order would reverse.
    // Both tokens are written as null, not left out.
    EXPECT_EQ(store_text(full_store()),
              R"({"opted_in":true,"token":null,"badges":{"3":1600000000,"12":1700000000},"server_seen":{"29":1700000500},)"
              R"("unsent":[3,12],"share_urls":{"bluesky":"https://bsky.example/b","x":"https://x.example/a"},)"
              R"("last_checkin_day":19700,"scans_day":19701,"scans_today":2,"pending_scan":{"files":10,"bytes":2048,"secs":7},)"
              R"("server":{"earned":[29,4],"progress":{"total_days":5,"best_month":0,"months":0,"best_year":0,)"
              R"("scanned_today":true,"streak":0,"scan_months":0,"total_scans":9},"token":null},"scan_days":[19650,19701]})");
    EXPECT_EQ(store_text(Store{}),
              R"({"opted_in":false,"token":null,"badges":{},"server_seen":{},"unsent":[],"share_urls":{},)"
              R"("last_checkin_day":null,"scans_day":null,"scans_today":0,"pending_scan":null,"server":null,"scan_days":[]})");
}

TEST(StoreText, ReadsBackWhatItWrote)
{
    Store expected = full_store();
    // What comes back differs from full_store in just the ways the writer changes it: two tokens
    // gone and two lists sorted. server.earned must stay unsorted here.
    expected.token.reset();
    expected.server->token.reset();
    std::sort(expected.unsent.begin(), expected.unsent.end());
    std::sort(expected.scan_days.begin(), expected.scan_days.end());
    auto back = parse_store(store_text(full_store()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, expected);
}

TEST(AddScanDay, DropsDaysAtOrBelowFourHundredBefore)
{
    Store s;
    // Adding day 1000 puts the cut at 1000 - 400 = 600, so 600 itself goes and 601 stays.
    s.scan_days = {600, 601, 900};
    add_scan_day(s, 1000);
    EXPECT_EQ(s.scan_days, (std::vector<DayNumber>{601, 900, 1000}));
    // The cut for day 900 is 500, so nothing drops out; 900 is not stored twice, and 1000 survives
    // although it is newer than the day being added.
    add_scan_day(s, 900);
    EXPECT_EQ(s.scan_days, (std::vector<DayNumber>{601, 900, 1000})) << "a present day, and newer days stay";
}

struct StreakCase {
    const char* name;
    std::vector<DayNumber> offsets;  // days before T
    std::uint32_t current;
    bool today;
};
void PrintTo(const StreakCase& c, std::ostream* os) { *os << c.name; }
class SummaryStreak : public testing::TestWithParam<StreakCase> {};

TEST_P(SummaryStreak, CountsConsecutiveDays)
{
    constexpr DayNumber t = 20000;
    Store s;
    // Offsets {2, 1} become 19998, 19999 and {0, 1, 3} become 20000, 19999, 19997, so the count
    // has to come out right for rising and falling lists.
    for (const DayNumber back : GetParam().offsets)
        s.scan_days.push_back(t - back);
    const auto summary = build_achievements_summary(s, t);
    EXPECT_EQ(summary.streak.current, GetParam().current);
    EXPECT_EQ(summary.streak.today, GetParam().today);
}

// A streak may end today or yesterday: {2, 1} still counts 2 with no scan today. {0, 1, 3} stops
// at the missing day 2 and gives 2, while {2} alone gives 0 because yesterday is missing.
INSTANTIATE_TEST_SUITE_P(Days, SummaryStreak, testing::Values(
    StreakCase{"yesterday_and_before", {2, 1}, 2, false},
    StreakCase{"today_with_a_gap", {0, 1, 3}, 2, true},
    StreakCase{"only_two_days_ago", {2}, 0, false},
    StreakCase{"none", {}, 0, false}),
    [](const testing::TestParamInfo<StreakCase>& info) { return info.param.name; });

TEST(Summary, OverlaysServerTimesAndHidesTheToken)
{
    Store s;
    s.badges = {{5, 100}};
    // Badge 5 has a local time of 100 and a server time of 200, and the server's wins. Badge 30 is
    // known to the server alone, so it gets a time but stays out of local.
    s.server_seen = {{5, 200}, {30, 300}};
    s.server = ServerStatus{{5, 30}, {}, "kept"};
    s.pending_scan = ScanTotals{1, 2, 3};
    // One day before the summary's day 42, which is what keeps the pending scan from counting as
    // waiting.
    s.scans_day = 41;
    const auto summary = build_achievements_summary(s, 42);
    EXPECT_EQ(summary.local, (std::vector<BadgeId>{5}));
    EXPECT_EQ(summary.earned_at, (std::map<BadgeId, std::int64_t>{{5, 200}, {30, 300}}));
    ASSERT_TRUE(summary.server);
    EXPECT_FALSE(summary.server->token);
    EXPECT_FALSE(summary.streak.waiting) << "the pending scan is yesterday's";
    EXPECT_EQ(core::dump_compact(Json(build_achievements_summary(Store{}, 42))),
              R"({"opted_in":false,"local":[],"earned_at":{},"server":null,"share_urls":{},)"
              R"("streak":{"current":0,"today":false,"waiting":false}})");
}

TEST(StoreFile, UnknownMembersAreGoneAfterTheNextSave)
{
    TempDir dir;
    const auto path = dir.path() / "achievements.json";
    write_text_file(path, R"({"opted_in":true,"extra":[1,2]})");
    // Starts as the opposite of the expected value, so a read that leaves the flag untouched fails
    // the check.
    bool unreadable = true;
    Store s = read_store_file(path, &unreadable);
    EXPECT_FALSE(unreadable);
    EXPECT_TRUE(s.opted_in);
    ASSERT_TRUE(write_store_file(path, s, 1000, OldStoreFile::Readable));
    auto text = core::read_file(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("extra"), std::string::npos);
    // A count of one rules out both a moved-aside copy and a temporary file left behind by the
    // save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing moved aside";
}

TEST(StoreFile, MovesAnInvalidFileAsideBeforeTheFirstSave)
{
    TempDir dir;
    const auto path = dir.path() / "achievements.json";
    // Badge 5 is well formed, but scans_today of -1 spoils the file, so the read must give an
    // empty store without that badge.
    const std::string broken = R"({"badges":{"5":1700000000},"scans_today":-1})";
    write_text_file(path, broken);
    bool unreadable = false;
    EXPECT_EQ(read_store_file(path, &unreadable), Store{});
    EXPECT_TRUE(unreadable);
    ASSERT_TRUE(core::read_file(path)) << "reading leaves the file where it is";

    Store next;
    next.opted_in = true;
    ASSERT_TRUE(write_store_file(path, next, 1234567, OldStoreFile::Unreadable));
    // The suffix is the number passed as the third argument of the write, and the old bytes must
    // arrive there unchanged.
    auto aside = core::read_file(dir.path() / "achievements.json.invalid-1234567");
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(*aside, broken);
    EXPECT_TRUE(read_store_file(path).opted_in);
}

// A FIFO, a link to /dev/zero or a 4 GiB file where the store should be reads at once as an
// unreadable store. In a child with capped memory, since a reader that fails this hangs or
// fills memory.
class HostileStoreFile : public testing::TestWithParam<testing_support::HostileFile> {};

TEST_P(HostileStoreFile, ReadsAsUnreadable)
{
    const testing_support::HostileFile kind = GetParam();
    testing_support::expect_in_memory_capped_child([kind] {
        TempDir dir;
        const auto path = dir.path() / "achievements.json";
        testing_support::plant_hostile_file(path, kind);
        bool unreadable = false;
        EXPECT_EQ(read_store_file(path, &unreadable), Store{});
        EXPECT_TRUE(unreadable);
    }, 768, 60);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileStoreFile,
    testing::Values(testing_support::HostileFile::Fifo, testing_support::HostileFile::DevZero,
                    testing_support::HostileFile::Oversized),
    [](const testing::TestParamInfo<testing_support::HostileFile>& info) {
        // GoogleTest makes this part of the test's name, so the kinds need distinct names of
        // letters, digits and underscores.
        return std::string(testing_support::hostile_file_name(info.param));
    });

// A writer killed at any moment of a save leaves the old file or the new one, never a
// truncated mix: the child saves two different stores in turn until it is killed.
TEST(StoreFile, SurvivesAWriterKilledMidSave)
{
    TempDir dir;
    const auto path = dir.path() / "achievements.json";
    Store small;
    small.badges = {{1, 1}};
    Store large = full_store();
    // Keys 3 and 12 from full_store are overwritten, not added, so large ends with exactly 200
    // badges against one in small.
    for (unsigned b = 1; b <= 200; ++b)
        large.badges[static_cast<BadgeId>(b)] = 1'700'000'000 + b;
    // Puts a complete file in place first, so there is an old version to find however early a kill
    // lands.
    ASSERT_TRUE(write_store_file(path, small, 1, OldStoreFile::Readable));

    for (int round = 0; round < 5; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The loop has no exit, so the child ends by the signal and can't run on into the
            // parent's checks. Even rounds of n save large, odd ones small.
            for (std::uint64_t n = 0;; ++n) {
                (void)write_store_file(path, n % 2 ? small : large, 1, OldStoreFile::Readable);
                // The byte goes out after save 21 in round 0, 28 in round 1 and so on, and the
                // child keeps saving afterwards, so the kill falls at varying points.
                if (n == 20 + std::uint64_t(round) * 7) {
                    const char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Waits until the child is well into its saves. The parent has closed its own write end,
        // so a child that dies early gives 0 here and fails the test instead of blocking it.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        bool unreadable = false;
        const Store now = read_store_file(path, &unreadable);
        EXPECT_FALSE(unreadable) << "round " << round;
        // The two sizes, 1 and 200, tell which whole store survived; another count would mean a
        // mix.
        EXPECT_TRUE(now.badges.size() == 1 || now.badges.size() == large.badges.size()) << "round " << round;
    }
}

}  // namespace
}  // namespace brisklane::achievements
