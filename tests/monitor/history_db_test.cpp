#include "monitor/history_db.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brisklane::monitor {
using namespace brisklane::core;
namespace {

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
    if (c.setup) {
        ASSERT_TRUE(sqlite::exec(db->get(), c.setup));
    }
    auto days = read_history_retention(db->get());
    if (!c.days) {
        EXPECT_FALSE(days) << "read " << *days;
        return;
    }
    ASSERT_TRUE(days) << days.error();
    EXPECT_EQ(*days, *c.days);
}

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
    auto db = sqlite::open(dir.path() / "other.sqlite3", 0);
    ASSERT_TRUE(db);
    EXPECT_FALSE(read_history_retention(db->get()));
}

}  // namespace
}  // namespace brisklane::monitor
