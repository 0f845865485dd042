/*
 * Tests the monitor history from its storage up to the loop that records it. The first part covers
 * paging, pruning and file permissions, the second changes of retention, the third the JSON text
 * of a sample. The last part drives `HistoryRecorderLoop` by calling `pass` directly: each pass
 * takes the time, the snapshot and the side readings from callbacks and writes through `run_db`.
 * Retention lives both in the settings table and in `HistoryRecorder`, and the tests check that
 * the two stay in step.
 */
#include "monitor/history.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/json.h"
#include "monitor/history_db.h"
#include "monitor/history_recorder.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

using core::sqlite::Database;

// Some day in 2024, on a bucket boundary.
constexpr std::int64_t base_ms = 1'717'200'000'000;

// Carries the values the recorder insists on: memory figures above zero and finite processor
// shares. Its single process lets a test tell this snapshot from a later one without processes.
SystemSnapshot plausible_snapshot()
{
    SystemSnapshot s;
    // The `ull` suffix is needed: 16 shifted by 30 is 17,179,869,184, too large for a 32-bit
    // `int`.
    s.memory.total = 16ull << 30;
    s.memory.used = 8ull << 30;
    s.memory.used_percent = 50;
    s.cpu = {10, 5, 85, 15};
    s.top_processes = {{42, "editor", 12.5, 1 << 20, 1, 60, "S"}};
    return s;
}

// Reads the times past the paging code, so that pruning can be checked independently of it. A
// statement that cannot be prepared gives an empty list, just like an empty table.
std::vector<std::int64_t> stored_times(sqlite3* db)
{
    auto stmt = core::sqlite::prepare(db, "SELECT time FROM samples ORDER BY time");
    std::vector<std::int64_t> times;
    while (stmt && core::sqlite::step(stmt->get()) == core::sqlite::Step::Row)
        times.push_back(*core::sqlite::column_int64(stmt->get(), 0));
    return times;
}

// Folds every failed read into `nullopt`, which in these tests stands for a settings table without
// a row.
std::optional<std::int64_t> stored_days(sqlite3* db)
{
    auto days = read_history_retention(db);
    return days ? std::optional<std::int64_t>(*days) : std::nullopt;
}

// Gives each test a folder of its own. Connections are opened anew where needed, so that checks
// see what has been committed to the file.
class HistoryDbTest : public testing::Test {
protected:
    Database open() const
    {
        auto db = open_history_db(dir.path());
        // `ASSERT` macros cannot be used in a function that returns a value, so a failure is
        // thrown and GoogleTest reports it.
        if (!db)
            throw std::runtime_error(db.error());
        return std::move(*db);
    }

    testing_support::TempDir dir;
};

TEST_F(HistoryDbTest, AFreshInstallGetsAPrivateFolderAndFile)
{
    const auto data_dir = dir.path() / ".local/share/brisklane";
    // Under this mask a plain creation would give 0755 for the folder and 0644 for the file, so
    // the narrower modes below must come from the code. The mask belongs to the whole process and
    // is put back before the first assertion can leave the test.
    const mode_t old_mask = ::umask(022);
    auto db = open_history_db(data_dir);
    ::umask(old_mask);
    ASSERT_TRUE(db) << db.error();
    struct stat st{};
    ASSERT_EQ(::stat(data_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((data_dir / kHistoryDbFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the history holds process names and usage";
}

TEST_F(HistoryDbTest, AnExistingReadableFileIsNarrowed)
{
    const auto path = dir.path() / kHistoryDbFileName;
    { (void)open(); }
    // Widens the mode of a file that already exists; the next open has to bring it back to 0600.
    // The temporary connection before it is closed by then.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    { (void)open(); }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HistoryDbTest, PagesComeInTwoHundredFiftiesOldestFirst)
{
    auto db = open();
    for (int i = 0; i < 600; ++i) {
        const std::int64_t t = base_ms + i * kHistoryBucketMs;
        // Every payload repeats its own time, so the loop below can take the next cursor from the
        // page text alone.
        ASSERT_TRUE(store_history_sample(db.get(), t, R"({"time":)" + std::to_string(t) + "}", 365));
    }
    std::vector<std::size_t> sizes;
    // The lowest cursor accepted. It lies before time 0, so the first page starts with the oldest
    // row.
    std::int64_t after = -1;
    for (;;) {
        auto page = read_history_page(db.get(), after);
        ASSERT_TRUE(page) << page.error();
        const auto samples = core::Json::parse(*page);
        sizes.push_back(samples.size());
        if (samples.empty())
            break;
        for (const auto& sample : samples) {
            // `after` moves along with each sample, so this checks two things: the order within a
            // page, and that a page never repeats the row the cursor names.
            EXPECT_GT(sample["time"].get<std::int64_t>(), after);
            after = sample["time"].get<std::int64_t>();
        }
    }
    // 600 rows make two full pages of 250 and a rest of 100. The empty page after them is the sign
    // to stop.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{250, 250, 100, 0}));
    EXPECT_EQ(after, base_ms + 599 * kHistoryBucketMs);
}

TEST_F(HistoryDbTest, PageErrors)
{
    auto db = open();
    ASSERT_TRUE(store_history_sample(db.get(), base_ms, R"({"time":1})", 30));
    // Storing does not parse the payload, so broken text gets into the table and shows up only
    // when its page is read.
    ASSERT_TRUE(store_history_sample(db.get(), base_ms + kHistoryBucketMs, "{not json", 30));
    auto bad_cursor = read_history_page(db.get(), -2);
    ASSERT_FALSE(bad_cursor);
    EXPECT_EQ(bad_cursor.error(), "Invalid history cursor.");
    // The cursor equals the time of the newest row, which is therefore left out. The broken text
    // is not touched and the page is empty without an error.
    auto newest = read_history_page(db.get(), base_ms + kHistoryBucketMs);
    ASSERT_TRUE(newest);
    EXPECT_EQ(*newest, "[]");
    // The broken row is the last of the page, and still no partial page comes back.
    auto broken = read_history_page(db.get(), -1);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("syntax error"), std::string::npos) << broken.error();
}

TEST_F(HistoryDbTest, TheFirstRowOfABucketIsKeptAndThePruneBoundaryIsExact)
{
    auto db = open();
    const std::int64_t t = base_ms + 100 * kDayMs;
    // Both old rows are written with 365 days, otherwise their own write might already drop them.
    // They lie 1 ms apart, on either side of the limit.
    ASSERT_TRUE(store_history_sample(db.get(), t - 30 * kDayMs - 1, "{}", 365));
    ASSERT_TRUE(store_history_sample(db.get(), t - 30 * kDayMs, "{}", 365));
    // This write prunes with 30 days counted from `t`. The row at exactly `t - 30 * kDayMs` stays
    // and the one a millisecond older goes.
    ASSERT_TRUE(store_history_sample(db.get(), t, R"({"first":true})", 30));
    ASSERT_TRUE(store_history_sample(db.get(), t, R"({"first":false})", 30));
    EXPECT_EQ(stored_times(db.get()), (std::vector<std::int64_t>{t - 30 * kDayMs, t}));
    // The cursor `t - 1` skips the boundary row and leaves just the bucket that was written twice;
    // its first payload must have survived.
    auto page = read_history_page(db.get(), t - 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, R"([{"first":true}])");
}

// ---- Retention ----

class RetentionTest : public HistoryDbTest {
protected:
    // Runs the real change of retention on the database of this test. `now` has the same default
    // as in `store_ages`, so ages given there hold at the moment of the call.
    std::expected<void, std::string> set(bool enabled, std::uint16_t days, std::int64_t now = base_ms + 400 * kDayMs)
    {
        const auto run_db = [this](const HistoryDbWork& work) { return with_history_db(dir.path(), recorder.file, work); };
        return set_history_retention(recorder, run_db, enabled, days, now);
    }
    // Writes one row per age, each with 365 days counted from its own time, so that pruning is
    // left to the call under test.
    void store_ages(std::initializer_list<int> ages_days, std::int64_t now = base_ms + 400 * kDayMs)
    {
        auto db = open();
        for (int age : ages_days)
            ASSERT_TRUE(store_history_sample(db.get(), now - age * kDayMs, "{}", 365));
    }

    HistoryRecorder recorder;
};

TEST_F(RetentionTest, RefusesOtherRetentionsEvenWhenSwitchingOff)
{
    recorder.retention_days = 90;
    store_ages({100});
    // 7 is not among the supported values. The check comes before anything else: the row of 100
    // days, the empty settings table and the recorder all stay as they were.
    auto refused = set(false, 7);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported monitor history retention.");
    EXPECT_EQ(recorder.retention_days, 90);
    auto db = open();
    EXPECT_EQ(stored_times(db.get()).size(), 1u);
    EXPECT_EQ(stored_days(db.get()), std::nullopt);
}

TEST_F(RetentionTest, SwitchingOffStoresZeroAndStillPrunesFromNow)
{
    recorder.retention_days = 365;
    store_ages({31, 30, 1});
    // The value 30 is not stored, since the feature goes off, but it still sets the limit for
    // pruning. The row of 31 days goes; 30 days is exactly on the limit and stays.
    ASSERT_TRUE(set(false, 30));
    EXPECT_EQ(recorder.retention_days, std::nullopt);
    auto db = open();
    EXPECT_EQ(stored_days(db.get()), 0);
    EXPECT_EQ(stored_times(db.get()).size(), 2u) << "only the row older than 30 days goes";
}

TEST_F(RetentionTest, ShorteningPrunesAtOnceMeasuredFromTheCall)
{
    recorder.retention_days = 365;
    const std::int64_t now = base_ms + 400 * kDayMs;
    store_ages({200, 29}, now - 10 * kDayMs);  // rows 210 and 39 days old at the call
    // Counted from the newest row, the limit would lie 69 days back and the row of 39 days would
    // survive. Counted from `now`, both rows are too old.
    ASSERT_TRUE(set(true, 30, now));
    EXPECT_EQ(recorder.retention_days, 30);
    auto db = open();
    EXPECT_EQ(stored_days(db.get()), 30);
    EXPECT_TRUE(stored_times(db.get()).empty());
}

TEST_F(RetentionTest, AFailedPruneRollsTheSettingBackAndKeepsTheState)
{
    recorder.retention_days = 90;
    store_ages({100});
    {
        auto db = open();
        // The trigger fires once a row is about to be deleted, which is why the row of 100 days is
        // needed: with 30 days it must go, and the refusal then fails the transaction.
        ASSERT_TRUE(core::sqlite::exec(db.get(), "INSERT INTO settings VALUES (1, 90);"
                                                 "CREATE TRIGGER no_prune BEFORE DELETE ON samples "
                                                 "BEGIN SELECT RAISE(ABORT, 'prune refused'); END;"));
    }
    auto failed = set(true, 30);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("prune refused"), std::string::npos) << failed.error();
    // The recorder may take over the new value only after the transaction has succeeded; otherwise
    // it would prune with 30 days while the table still says 90.
    EXPECT_EQ(recorder.retention_days, 90);
    auto db = open();
    EXPECT_EQ(stored_days(db.get()), 90) << "the setting and the prune are one transaction";
}

TEST_F(RetentionTest, AnUnopenableDatabaseKeepsTheState)
{
    recorder.retention_days = 180;
    // Never calls the work it is given, as happens when the database cannot be opened. Its error
    // must reach the caller unchanged.
    auto failed = set_history_retention(recorder, [](const HistoryDbWork&) {
        return std::expected<void, std::string>(std::unexpect, "cannot open");
    }, true, 30, base_ms);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot open");
    EXPECT_EQ(recorder.retention_days, 180);
}

// ---- Samples ----

// Every object of the stored text lists its keys in ascending byte order.
void expect_sorted_keys(const core::Json& value, const std::string& where)
{
    // Walks objects and arrays recursively; other values have no keys to check. `previous` starts
    // empty, so the first key of an object has to be non-empty. `where` grows into a path for the
    // failure message.
    if (value.is_object()) {
        std::string previous;
        for (const auto& [key, member] : value.items()) {
            EXPECT_LT(previous, key) << "at " << where;
            previous = key;
            expect_sorted_keys(member, where + "/" + key);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            expect_sorted_keys(element, where + "[]");
    }
}

TEST(HistorySample, HoldsTheSevenSnapshotMembersWithSortedKeys)
{
    SystemSnapshot snapshot = plausible_snapshot();
    // JSON has no NaN, so this tests what the writer puts in its place.
    snapshot.memory.used_percent = std::numeric_limits<double>::quiet_NaN();
    // The byte `0xff` can never occur in UTF-8. A process name may contain it all the same, and
    // the text has to remain valid JSON.
    const TopApps apps{{{42, "editor\xff", 12.5, 1 << 20, true}}, {}};
    const std::vector<NetworkApp> network = {{"process:curl", "curl", 1000, 10}};
    const auto text = history_sample_text(base_ms, snapshot, apps, network);
    // Works because no name or value in this sample contains a space or a newline itself.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "compact text";
    const auto sample = core::Json::parse(text);
    // `core::Json` keeps members in the order of the text, so the parsed value still shows how the
    // keys were written.
    expect_sorted_keys(sample, "");
    std::vector<std::string> top, recorded, cpu;
    for (const auto& [key, v] : sample.items())
        top.push_back(key);
    for (const auto& [key, v] : sample["snapshot"].items())
        recorded.push_back(key);
    for (const auto& [key, v] : sample["snapshot"]["cpu"].items())
        cpu.push_back(key);
    EXPECT_EQ(top, (std::vector<std::string>{"apps", "networkApps", "snapshot", "time"}));
    // The snapshot has further members, `system` among them, that are not recorded. A new member
    // in the text would make this comparison fail.
    EXPECT_EQ(recorded, (std::vector<std::string>{"app_cpu_power", "cpu", "disk_io", "memory", "network", "power",
                            "top_processes"}));
    EXPECT_EQ(cpu, (std::vector<std::string>{"idle", "system", "total", "user"}));
    EXPECT_EQ(sample["time"], base_ms);
    EXPECT_TRUE(sample["snapshot"]["memory"]["used_percent"].is_null()) << "a non-finite number is written as null";
    // The three bytes are U+FFFD, the replacement character, in place of the invalid one.
    EXPECT_EQ(sample["apps"]["by_cpu"][0]["name"], "editor\xEF\xBF\xBD");
    EXPECT_EQ(sample["networkApps"][0]["down_bps"], 1000.0);
}

// ---- Recorder ----

class RecorderTest : public testing::Test {
protected:
    // The callbacks read the fixture through `this`, so a test can change `now_ms` or `snapshot`
    // between two passes and the next pass sees it. Tests that replace a callback do so before
    // they build the loop from `options`.
    RecorderTest()
    {
        options.recorder = recorder;
        options.run_db = [this](const HistoryDbWork& work) { return with_history_db(dir.path(), recorder->file, work); };
        options.now_ms = [this] { return now_ms; };
        options.take_snapshot = [this] {
            // Lets a test act in the middle of a pass, after it has begun and before its row is
            // written, as a command on another thread might.
            if (during_snapshot)
                during_snapshot();
            return snapshot;
        };
        options.top_apps = [] { return TopApps{{{7, "shell", 1, 1, true}}, {{7, "shell", 1, 1, true}}}; };
        options.network_apps = [] { return std::vector<NetworkApp>{}; };
    }

    // Opening creates the file if no pass has written yet, so the result is then simply empty.
    std::vector<std::int64_t> rows()
    {
        auto db = open_history_db(dir.path());
        return db ? stored_times(db->get()) : std::vector<std::int64_t>{};
    }

    core::Json only_sample()
    {
        auto db = open_history_db(dir.path());
        auto page = read_history_page(db->get(), -1);
        const auto samples = core::Json::parse(*page);
        EXPECT_EQ(samples.size(), 1u);
        // Returns a null value when nothing was stored, because index 0 of an empty array does not
        // exist.
        return samples.empty() ? core::Json() : samples[0];
    }

    testing_support::TempDir dir;
    // Shared with the loop through `options`, so a retention set here is the one the next pass
    // works with.
    std::shared_ptr<HistoryRecorder> recorder = std::make_shared<HistoryRecorder>();
    HistoryRecorderOptions options;
    // 123,456 ms into the bucket, so a row at `base_ms` proves that the time was rounded down.
    std::int64_t now_ms = base_ms + 123'456;
    SystemSnapshot snapshot = plausible_snapshot();
    std::function<void()> during_snapshot;
};

TEST_F(RecorderTest, TheFirstRowLandsAtTheBucketStartAndOnlyOncePerBucket)
{
    HistoryRecorderLoop loop(options);
    loop.pass();
    EXPECT_TRUE(rows().empty()) << "recording is off";
    recorder->retention_days = 30;
    loop.pass();
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{base_ms}));
    // Off and on again within the same bucket adds nothing.
    recorder->retention_days.reset();
    loop.pass();
    recorder->retention_days = 30;
    // Now 183,456 ms after the bucket began, which is still the same bucket.
    now_ms += 60'000;
    loop.pass();
    EXPECT_EQ(rows().size(), 1u);
    now_ms = base_ms + kHistoryBucketMs;
    loop.pass();
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{base_ms, base_ms + kHistoryBucketMs}));
}

TEST_F(RecorderTest, AChangeOfRetentionDuringTheCollectionDropsThatBucket)
{
    recorder->retention_days = 365;
    // The pass starts with 365 days and finds 30 when it is about to write. Its row must not be
    // stored under a retention that no longer applies.
    during_snapshot = [this] { recorder->retention_days = 30; };
    HistoryRecorderLoop loop(options);
    loop.pass();
    EXPECT_TRUE(rows().empty());
    during_snapshot = nullptr;
    // A row 31 days old goes with the next bucket's write under the new retention.
    {
        auto db = open_history_db(dir.path());
        // Put in with 365 days to survive its own write. The next pass prunes with 30 days and has
        // to remove it.
        ASSERT_TRUE(store_history_sample(db->get(), base_ms - 31 * kDayMs, "{}", 365));
    }
    now_ms = base_ms + kHistoryBucketMs;
    loop.pass();
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{base_ms + kHistoryBucketMs}));
}

// `spoil` is a plain function pointer, so the lambdas in the table must not capture anything.
struct ImplausibleCase {
    const char* name;
    void (*spoil)(SystemSnapshot&);
};
void PrintTo(const ImplausibleCase& c, std::ostream* os) { *os << c.name; }
// `WithParamInterface` adds the parameter to a fixture that already derives from `testing::Test`;
// `TestWithParam` would bring in that base a second time.
class RecorderImplausible : public RecorderTest, public testing::WithParamInterface<ImplausibleCase> {};

TEST_P(RecorderImplausible, WritesNoRowAndTriesTheBucketOnce)
{
    recorder->retention_days = 30;
    GetParam().spoil(snapshot);
    HistoryRecorderLoop loop(options);
    loop.pass();
    // The second pass gets a good snapshot within the same bucket and still writes nothing, so a
    // bucket counts as used even if its reading was refused.
    snapshot = plausible_snapshot();
    loop.pass();
    EXPECT_TRUE(rows().empty());
}

// Each case spoils one reading and leaves the rest plausible. The last one shows that a single NaN
// share is enough for a refusal, although the other shares are fine.
INSTANTIATE_TEST_SUITE_P(Snapshots, RecorderImplausible, testing::Values(
    ImplausibleCase{"no_memory_total", [](SystemSnapshot& s) { s.memory.total = 0; }},
    ImplausibleCase{"no_memory_used", [](SystemSnapshot& s) { s.memory.used = 0; }},
    ImplausibleCase{"no_processor_shares", [](SystemSnapshot& s) { s.cpu = {}; }},
    ImplausibleCase{"nan_processor_share", [](SystemSnapshot& s) { s.cpu.idle = std::numeric_limits<double>::quiet_NaN(); }}),
    [](const testing::TestParamInfo<ImplausibleCase>& info) { return info.param.name; });

TEST_F(RecorderTest, AFailedSideReadingEmptiesOnlyItsLists)
{
    recorder->retention_days = 30;
    // The return type must be spelled out: the body only throws, and the lambda would otherwise be
    // deduced to return `void`.
    options.top_apps = []() -> TopApps { throw std::runtime_error("ps failed"); };
    options.network_apps = [] { return std::vector<NetworkApp>{{"process:curl", "curl", 5, 5}}; };
    HistoryRecorderLoop loop(options);
    loop.pass();
    const auto sample = only_sample();
    // Both lists are present but empty, so a reader of the history finds the same structure as in
    // any other sample.
    EXPECT_EQ(sample["apps"], core::Json::parse(R"({"by_cpu":[],"by_memory":[]})"));
    EXPECT_EQ(sample["networkApps"].size(), 1u);
}

TEST_F(RecorderTest, AClockSetBackKeepsTheFirstRow)
{
    recorder->retention_days = 30;
    HistoryRecorderLoop loop(options);
    loop.pass();
    now_ms = base_ms + kHistoryBucketMs;
    loop.pass();
    // From here on a snapshot has no processes. If the last pass overwrote the first bucket, its
    // list would be empty instead of holding one entry.
    snapshot.top_processes.clear();
    now_ms = base_ms + 1;  // back into the first bucket
    loop.pass();
    auto db = open_history_db(dir.path());
    auto page = read_history_page(db->get(), -1);
    // Pages start with the oldest row, so index 0 is the first bucket.
    EXPECT_EQ(core::Json::parse(*page)[0]["snapshot"]["top_processes"].size(), 1u);
}

}  // namespace
}  // namespace brisklane::monitor
