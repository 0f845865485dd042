/*
 * Exercises the SQLite wrapper against a real database file in a temporary folder. The fixture
 * opens it and creates table `t` for each test; a test then prepares a statement, binds its
 * parameters and steps it. Failures come back as text that joins the wrapper's own words with
 * SQLite's reason.
 */
#include "core/sqlite.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brisklane::core::sqlite {
namespace {

class Sqlite : public testing::Test {
protected:
    void SetUp() override
    {
        auto opened = open(dir.path() / "test.sqlite3", 1000);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
        // open `db`.
        ASSERT_TRUE(opened) << opened.error();
        db = std::move(*opened);
        ASSERT_TRUE(exec(db.get(), "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
    }

    // Declared before `db`, so it is destroyed after it: the database closes before its folder
    // goes.
    testing_support::TempDir dir;
    Database db;
};

TEST_F(Sqlite, BoundValuesRoundTripAsDataNotSql)
{
    // A value that would end the statement if it were pasted into the SQL text.
    const std::string name = "x'); DROP TABLE t; --";
    auto insert = prepare(db.get(), "INSERT INTO t (id, name) VALUES (?1, ?2)");
    ASSERT_TRUE(insert) << insert.error();
    ASSERT_TRUE(bind_int64(insert->get(), 1, 7));
    ASSERT_TRUE(bind_text(insert->get(), 2, name));
    auto inserted = step(insert->get());
    ASSERT_TRUE(inserted) << inserted.error();
    EXPECT_EQ(*inserted, Step::Done);

    auto select = prepare(db.get(), "SELECT id, name FROM t WHERE name = ?1");
    ASSERT_TRUE(select);
    ASSERT_TRUE(bind_text(select->get(), 1, name));
    ASSERT_EQ(step(select->get()), Step::Row);
    // Columns count from 0, while the bound parameters above count from 1.
    EXPECT_EQ(column_int64(select->get(), 0), 7);
    EXPECT_EQ(column_int64(select->get(), 1), std::nullopt) << "text must not read as an integer";
    EXPECT_EQ(step(select->get()), Step::Done);
}

TEST_F(Sqlite, FailuresCarryTheReason)
{
    auto broken = prepare(db.get(), "SELEC id FROM t");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "Could not prepare statement: near \"SELEC\": syntax error");

    // SQLite itself accepts text with only a comment and gives no statement; the wrapper must
    // report that as a failure.
    EXPECT_FALSE(prepare(db.get(), "  -- nothing here"));

    auto insert = prepare(db.get(), "INSERT INTO t (id) VALUES (?1)");
    ASSERT_TRUE(insert);
    EXPECT_FALSE(bind_int64(insert->get(), 2, 1)) << "index past the parameters";
    ASSERT_TRUE(bind_int64(insert->get(), 1, 1));
    ASSERT_TRUE(step(insert->get()));
    // The row with id 1 is already stored by the step above, so this one breaks the primary key
    // when it runs, not when it is prepared.
    auto again = prepare(db.get(), "INSERT INTO t (id) VALUES (1)");
    ASSERT_TRUE(again);
    auto duplicate = step(again->get());
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "Could not run statement: UNIQUE constraint failed: t.id");
}

TEST_F(Sqlite, OpenFailsInAMissingFolder)
{
    // SQLite can create a missing file but not its folder, so the open fails.
    auto opened = open(dir.path() / "absent" / "x.sqlite3", 0);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("Could not open database " + (dir.path() / "absent").string()))
        << opened.error();
    EXPECT_TRUE(opened.error().ends_with(": unable to open database file")) << opened.error();
}

}  // namespace
}  // namespace brisklane::core::sqlite
