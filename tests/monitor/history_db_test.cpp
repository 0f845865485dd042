/*
 * Tests the SQLite file behind the monitor history: its creation, the stored retention, and what
 * happens when the file can no longer be read. The recovery tests fill a database, damage it on
 * disk and then run each kind of caller through `with_history_db`. On an unreadable file that
 * function moves it aside, starts a new one and runs the work again. The path of the moved file is
 * kept in a `HistoryFile` until `take_untold_set_aside` hands it out, once.
 */
#include "monitor/history_db.h"

#include "monitor/history.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace brisklane::monitor {
using namespace brisklane::core;
namespace {

// The inner scope closes the first connection, so the second `open_history_db` starts from the
// file on disk and meets tables that already exist.
TEST(HistoryDb, CreatesItsTablesAndIsReopenable)
{
    testing_support::TempDir dir;
    {
        auto db = open_history_db(dir.path());
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(sqlite::exec(db->get(), "INSERT INTO samples (time, payload) VALUES (1, '{}')"));
        // The settings table holds one row at most.
        EXPECT_FALSE(sqlite::exec(db->get(), "INSERT INTO settings (id, days) VALUES (2, 30)"));
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "monitor-history.sqlite3"));
    EXPECT_TRUE(open_history_db(dir.path())) << "opening an existing database must not fail on its tables";
}

// One stored row and what reading it must give. The rows are inserted by plain SQL because a
// regular change of retention would not store such values.
struct RetentionCase {
    const char* name;
    const char* setup;  // SQL run on a fresh database; nullptr: none
    std::optional<std::uint16_t> days;  // nullopt: the read must fail
};
void PrintTo(const RetentionCase& c, std::ostream* os) { *os << c.name; }
class StoredRetention : public testing::TestWithParam<RetentionCase> {};

TEST_P(StoredRetention, ReadsOnlyAWholeSixteenBitValue)
{
    const RetentionCase& c = GetParam();
    testing_support::TempDir dir;
    auto db = open_history_db(dir.path());
    ASSERT_TRUE(db) << db.error();
    // Without a setup the database has its tables but no settings row, and the read must report
    // that as an error too.
    if (c.setup) {
        ASSERT_TRUE(sqlite::exec(db->get(), c.setup));
    }
    auto days = read_history_retention(db->get());
    if (!c.days) {
        // The streamed text is evaluated only if the expectation fails, which means `days` holds a
        // value and may be dereferenced.
        EXPECT_FALSE(days) << "read " << *days;
        return;
    }
    ASSERT_TRUE(days) << days.error();
    EXPECT_EQ(*days, *c.days);
}

// The inserts themselves must succeed, even for text and for 90.5, so it falls to the read to
// check type and range. A plain cast to sixteen bits would turn -1 into 65535. The value 60 shows
// that the read returns any number that fits.
INSTANTIATE_TEST_SUITE_P(Rows, StoredRetention, testing::Values(
    RetentionCase{"no_row", nullptr, std::nullopt},
    RetentionCase{"ninety", "INSERT INTO settings VALUES (1, 90)", 90},
    RetentionCase{"other_number_is_read", "INSERT INTO settings VALUES (1, 60)", 60},
    // 65566 would wrap to 30, an accepted retention.
    RetentionCase{"too_large_to_wrap", "INSERT INTO settings VALUES (1, 65566)", std::nullopt},
    RetentionCase{"negative", "INSERT INTO settings VALUES (1, -1)", std::nullopt},
    RetentionCase{"text", "INSERT INTO settings VALUES (1, 'ninety')", std::nullopt},
    RetentionCase{"real", "INSERT INTO settings VALUES (1, 90.5)", std::nullopt}),
    [](const testing::TestParamInfo<RetentionCase>& info) { return info.param.name; });

TEST(StoredRetentionTable, MissingTableIsAnError)
{
    testing_support::TempDir dir;
    // Opened with `sqlite::open` and not `open_history_db`, so that no tables are created and the
    // query has nothing to read.
    auto db = sqlite::open(dir.path() / "other.sqlite3", 0);
    ASSERT_TRUE(db);
    EXPECT_FALSE(read_history_retention(db->get()));
}

// ---- A file that cannot be read ----

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the next line opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Binary mode keeps every byte as it is, which the later comparison of whole files needs. A file
// that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A history of a few hundred samples, spread over many pages, and a stored retention.
void fill_history(const fs::path& dir)
{
    auto db = open_history_db(dir);
    ASSERT_TRUE(db) << db.error();
    // The payload is valid JSON, since reading a page parses it. At about 1,500 bytes each, 300
    // samples make some 450,000 bytes, well above the size `damage` asks for.
    const std::string payload = "{\"pad\":\"" + std::string(1500, 'x') + "\"}";
    for (std::int64_t bucket = 0; bucket < 300; ++bucket)
        ASSERT_TRUE(store_history_sample(db->get(), bucket * kHistoryBucketMs, payload, 365));
    ASSERT_TRUE(sqlite::exec(db->get(), "INSERT INTO settings VALUES (1, 90)"));
}

// The enumerators index the name arrays in `unreadable_case_name`, so a change of order here has
// to be repeated there.
enum class Damage { Truncated, Garbage, DamagedSamplesPage };
enum class Caller { ReadPage, StoreSample, SetRetention, ReadRetention };

// Leaves the history file the way the damage leaves it.
void damage(const fs::path& file, Damage kind)
{
    std::string bytes = read_bytes(file);
    // Ensures that page 2 exists before it is overwritten, and that half of the file still spans
    // several pages.
    ASSERT_GT(bytes.size(), 16u * 4096);
    switch (kind) {
    case Damage::Truncated:
        fs::resize_file(file, bytes.size() / 2);
        return;
    case Damage::Garbage:
        // Nothing of the SQLite header is left, so the file is not recognised as a database at
        // all.
        write_bytes(file, std::string(20'000, '\x5a'));
        return;
    case Damage::DamagedSamplesPage:
        // Page 2 is the root of `samples`, the first table made; the schema on page 1 stays
        // readable, so only a query of the samples meets the damage.
        std::fill(bytes.begin() + 4096, bytes.begin() + 2 * 4096, '\x5a');
        // Bytes 4096 to 8191 were replaced and the size is unchanged. The offsets hold for a page
        // size of 4096.
        write_bytes(file, bytes);
        return;
    }
}

// What each caller does, as the recorder, the two commands and the start do it.
std::expected<void, std::string> run_caller(Caller caller, const fs::path& dir, HistoryRecorder& recorder)
{
    // Using `recorder.file` puts the note about a moved file where the test later looks for it.
    // The lambda refers to the parameters, so it must not outlive this call.
    const HistoryDbRunner run_db = [&](const HistoryDbWork& work) { return with_history_db(dir, recorder.file, work); };
    switch (caller) {
    case Caller::ReadPage:
        return run_db([](sqlite3* db) -> std::expected<void, std::string> {
            auto page = read_history_page(db, -1);
            if (!page)
                return std::unexpected(page.error());
            // Reached only when the query succeeds, so on the second run against the new file,
            // which has no samples yet.
            EXPECT_EQ(*page, "[]");
            return {};
        });
    case Caller::StoreSample:
        // Bucket 400 lies after the 300 buckets that were filled, as a sample recorded later
        // would.
        return run_db([](sqlite3* db) { return store_history_sample(db, 400 * kHistoryBucketMs, "{}", 30); });
    case Caller::SetRetention:
        return set_history_retention(recorder, run_db, true, 30, 400 * kHistoryBucketMs);
    case Caller::ReadRetention:
        return run_db([](sqlite3* db) -> std::expected<void, std::string> {
            auto days = read_history_retention(db);
            if (!days)
                return std::unexpected(days.error());
            return {};
        });
    }
    return {};
}

// Each test gets its own folder and recorder, so no moved file or pending note carries over from
// one combination to the next.
class UnreadableHistory : public testing::TestWithParam<std::tuple<Damage, Caller>> {
protected:
    testing_support::TempDir dir;
    HistoryRecorder recorder;
};

TEST_P(UnreadableHistory, IsSetAsideAndANewOneServesTheCaller)
{
    const auto [kind, caller] = GetParam();
    const fs::path file = dir.path() / kHistoryDbFileName;
    // A failed `ASSERT` in a helper leaves only that helper. This wrapper stops the test as well,
    // before it works on a file that was never prepared.
    ASSERT_NO_FATAL_FAILURE(fill_history(dir.path()));
    ASSERT_NO_FATAL_FAILURE(damage(file, kind));
    // SQLite itself removes a journal or a write-ahead log it cannot use when it closes the
    // file; the shared-memory file stays, and must not stay beside the new file.
    write_bytes(fs::path(file.native() + "-shm"), "left by an earlier crash");
    // Taken after the damage and before any recovery, to prove later that the moved file was not
    // altered.
    const std::string damaged = read_bytes(file);
    {
        // Checks the precondition on a direct connection, which moves nothing aside. The scope
        // closes it before the caller under test opens the file.
        auto stale = sqlite::open(file, 0);
        ASSERT_TRUE(stale);
        auto failed = sqlite::exec(stale->get(), "SELECT count(*) FROM samples");
        ASSERT_FALSE(failed) << "the damage must be one the library reports";
        EXPECT_TRUE(sqlite::failed_as_unreadable(stale->get())) << failed.error();
    }

    auto ran = run_caller(caller, dir.path(), recorder);
    // The second run finds an empty settings table. The error must therefore be the ordinary one
    // for a missing row and not the one caused by the damage.
    if (caller == Caller::ReadRetention) {
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error(), "No history retention is stored") << "the new file has none yet";
    } else {
        ASSERT_TRUE(ran) << ran.error();
    }

    const auto aside = take_untold_set_aside(recorder.file);
    ASSERT_TRUE(aside) << "nothing was set aside";
    EXPECT_EQ(aside->parent_path(), dir.path());
    // The name carries a compact UTC time: eight digits of date, `T`, six digits of time and `Z`.
    EXPECT_TRUE(std::regex_match(aside->filename().string(), std::regex(R"(monitor-history\.unreadable-\d{8}T\d{6}Z\.sqlite3)")))
        << *aside;
    EXPECT_EQ(read_bytes(*aside), damaged) << "the unreadable file is kept as it was";
    // The shared-memory file has to move together with its database. Left behind, it would be
    // taken for part of the new file of the same name.
    EXPECT_EQ(read_bytes(fs::path(aside->native() + "-shm")), "left by an earlier crash");
    EXPECT_FALSE(fs::exists(fs::path(file.native() + "-shm")));
    EXPECT_FALSE(take_untold_set_aside(recorder.file)) << "the page is told once";

    auto fresh = open_history_db(dir.path());
    ASSERT_TRUE(fresh) << fresh.error();
    auto page = read_history_page(fresh->get(), -1);
    ASSERT_TRUE(page) << page.error();
    // The 300 old samples are gone. Only the caller that stores leaves something behind, its own
    // `{}`, which shows that the work ran again on the new file.
    EXPECT_EQ(*page, caller == Caller::StoreSample ? "[{}]" : "[]");
    if (caller == Caller::SetRetention) {
        EXPECT_EQ(recorder.retention_days, 30) << "recording can be switched on again";
        EXPECT_EQ(read_history_retention(fresh->get()), 30);
    }
}

// Joins both parts of the tuple into a readable suffix: `Garbage` is 1 and `SetRetention` is 2,
// which gives `garbage_set_retention`.
std::string unreadable_case_name(const testing::TestParamInfo<std::tuple<Damage, Caller>>& info)
{
    constexpr const char* damages[] = {"truncated", "garbage", "damaged_samples_page"};
    constexpr const char* callers[] = {"read_page", "store_sample", "set_retention", "read_retention"};
    return std::string(damages[static_cast<int>(std::get<0>(info.param))]) + "_"
           + callers[static_cast<int>(std::get<1>(info.param))];
}

// Truncation and garbage affect the file as a whole, so each of the four callers has to meet them:
// two times four makes eight tests.
INSTANTIATE_TEST_SUITE_P(WholeFile, UnreadableHistory,
    testing::Combine(testing::Values(Damage::Truncated, Damage::Garbage),
        testing::Values(Caller::ReadPage, Caller::StoreSample, Caller::SetRetention, Caller::ReadRetention)),
    unreadable_case_name);
// Only the callers that read the samples meet a damaged samples table.
INSTANTIATE_TEST_SUITE_P(FirstQuery, UnreadableHistory,
    testing::Combine(testing::Values(Damage::DamagedSamplesPage), testing::Values(Caller::ReadPage, Caller::StoreSample)),
    unreadable_case_name);

// A missing setting and a payload that is not JSON are failures of the content; SQLite can still
// read the file. Moving it aside here would cost the user a working history.
TEST(UnreadableHistoryFile, OtherFailuresLeaveTheFileInPlace)
{
    testing_support::TempDir dir;
    HistoryFile file;
    ASSERT_NO_FATAL_FAILURE(fill_history(dir.path()));
    {
        auto db = open_history_db(dir.path());
        ASSERT_TRUE(db);
        // Written by plain SQL, with a time chosen so that the cursor below can start right before
        // this row.
        ASSERT_TRUE(sqlite::exec(db->get(), "DELETE FROM settings; INSERT INTO samples VALUES (999999999999, 'not json')"));
    }
    const auto no_row = with_history_db(dir.path(), file, [](sqlite3* db) -> std::expected<void, std::string> {
        auto days = read_history_retention(db);
        return days ? std::expected<void, std::string>() : std::unexpected(days.error());
    });
    EXPECT_FALSE(no_row);
    const auto not_json = with_history_db(dir.path(), file, [](sqlite3* db) -> std::expected<void, std::string> {
        // The page begins after the cursor, so 999999999998 makes the broken row at 999999999999
        // part of it.
        auto page = read_history_page(db, 999999999998);
        return page ? std::expected<void, std::string>() : std::unexpected(page.error());
    });
    EXPECT_FALSE(not_json);
    EXPECT_FALSE(take_untold_set_aside(file));
    // One entry means that neither a moved file nor a leftover journal lies next to the database.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing beside the file";
}

TEST(UnreadableHistoryFile, TwoCallersMeetingTheSameFileSetItAsideOnce)
{
    testing_support::TempDir dir;
    HistoryFile file;
    ASSERT_NO_FATAL_FAILURE(fill_history(dir.path()));
    ASSERT_NO_FATAL_FAILURE(damage(dir.path() / kHistoryDbFileName, Damage::DamagedSamplesPage));
    // Turns a page into plain success or its error, because the work passed to `with_history_db`
    // returns no value.
    const auto read_page = [](sqlite3* db) -> std::expected<void, std::string> {
        auto page = read_history_page(db, -1);
        return page ? std::expected<void, std::string>() : std::unexpected(page.error());
    };
    int runs = 0;
    // While the first caller holds the damaged file open, a second one meets it, sets it aside
    // and starts the new file; the first then fails on the file it still holds.
    const auto ran = with_history_db(dir.path(), file, [&](sqlite3* db) {
        if (++runs == 1) {
            // Runs only the first time, while the outer connection is open. The nested read fails
            // on the damage, moves the file aside and succeeds on the new one; the nested store
            // then leaves a sample there.
            EXPECT_TRUE(with_history_db(dir.path(), file, read_page));
            EXPECT_TRUE(with_history_db(dir.path(), file, [](sqlite3* fresh) {
                return store_history_sample(fresh, 0, "{\"kept\":true}", 30);
            }));
        }
        // On the first run this still reads the damaged file, because the open connection follows
        // the file and not its name. The failure must lead to a second run without moving the new
        // file.
        return read_page(db);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(runs, 2);
    std::size_t set_aside = 0;
    // Adds 1 for each matching name, as a `bool` converts to 0 or 1.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        set_aside += entry.path().filename().string().starts_with("monitor-history.unreadable-");
    EXPECT_EQ(set_aside, 1u);
    auto fresh = open_history_db(dir.path());
    ASSERT_TRUE(fresh);
    const auto page = read_history_page(fresh->get(), -1);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(*page, R"([{"kept":true}])") << "the new file was not set aside a second time";
}

}  // namespace
}  // namespace brisklane::monitor
