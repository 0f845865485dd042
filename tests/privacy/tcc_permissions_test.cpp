/*
 * Checks how privacy decisions are read from two SQLite databases, one below the home folder and
 * one at a path the caller gives, and merged into a sorted list with an optional note. The fixture
 * tests write small databases, run the listing and compare its entries as flattened rows, so
 * status, scope and order are checked together. The row and label tests hand text straight to the
 * parser and the label function, with no database involved. Where the exact command line matters,
 * a fake sqlite3 takes the tool's place and records its calls.
 */
#include "privacy/tcc_permissions.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "privacy_fixtures.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/unprivileged.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using fixtures::write_sqlite;
using testing_support::FakeHome;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;

// The table as current systems create it (the columns the query reads, and a few it does not).
constexpr const char* kCurrentLayout =
    "CREATE TABLE access (service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL,"
    " auth_value INTEGER NOT NULL, auth_reason INTEGER NOT NULL, auth_version INTEGER NOT NULL, csreq BLOB,"
    " flags INTEGER, last_modified INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)),"
    " PRIMARY KEY (service, client, client_type));";
// The older table, whose decision column is "allowed".
constexpr const char* kOlderLayout =
    "CREATE TABLE access (service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL,"
    " allowed INTEGER NOT NULL, prompt_count INTEGER NOT NULL, csreq BLOB, policy_id INTEGER, last_modified INTEGER,"
    " PRIMARY KEY (service, client, client_type));";

// Gives one INSERT for the current layout, ending in a semicolon so that several can be appended
// to the CREATE statement and run as one script. Client type 0, reason 2 and version 1 merely
// satisfy the NOT NULL columns. The names are pasted in without escaping, so they must not contain
// a single quote.
std::string current_row(const char* service, const char* client, int auth_value, std::int64_t last_modified)
{
    return "INSERT INTO access (service, client, client_type, auth_value, auth_reason, auth_version, last_modified) VALUES ('"
           + std::string(service) + "', '" + client + "', 0, " + std::to_string(auth_value) + ", 2, 1, "
           + std::to_string(last_modified) + ");";
}

// The part of an entry that the tests compare as a whole. The time is left out and checked on its
// own where it matters.
struct Row {
    // Filled from the entry's label, so kTCCServiceCamera appears here as Camera.
    std::string service;
    std::string client;
    std::string status;
    std::string scope;
    friend bool operator==(const Row&, const Row&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints rows such as
// Camera/com.b/Allowed/user.
void PrintTo(const Row& r, std::ostream* os) { *os << r.service << "/" << r.client << "/" << r.status << "/" << r.scope; }

// Keeps the order of the entries, which makes a comparison with a literal vector a check of the
// sorting too.
std::vector<Row> rows(const TccPermissions& permissions)
{
    std::vector<Row> out;
    for (const TccEntry& e : permissions.entries)
        out.push_back({e.service_label, e.client, e.status, e.scope});
    return out;
}

// Starts with neither database in place, so a test that writes none sees both as unreadable. The
// system path lies inside the fake home as well and is handed to the listing explicitly.
class TccDatabases : public ::testing::Test {
protected:
    fs::path user_db() const { return home_.path() / kUserTccDatabase; }
    fs::path system_db() const { return home_.path() / "system/TCC.db"; }
    TccPermissions list() const { return list_tcc_permissions(home_.path().string(), system_db()); }

    FakeHome home_;
};

// The user's rows are inserted out of order to show that the listing sorts them. A 0 reads as
// Denied, 2 as Allowed and 3 as Limited, while 1 reads as Unknown in both layouts.
TEST_F(TccDatabases, ReadsBothLayoutsAndSortsByLabelThenClientUserFirst)
{
    write_sqlite(user_db(), std::string(kCurrentLayout) + current_row("kTCCServiceCamera", "com.b", 2, 1700000000)
                                + current_row("kTCCServiceAccessibility", "com.z", 0, 1700000001)
                                + current_row("kTCCServiceFocusStatus", "com.a", 3, 1700000002)
                                + current_row("custom.service", "com.a", 1, 1700000003));
    // These inserts name no columns, so position decides: the fourth value is the decision, 1 for
    // com.b and 2 for com.a, and the last is the time.
    write_sqlite(system_db(), std::string(kOlderLayout)
                                  + "INSERT INTO access VALUES ('kTCCServiceCamera', 'com.b', 0, 1, 0, NULL, NULL, 1600000000);"
                                    "INSERT INTO access VALUES ('kTCCServiceCamera', 'com.a', 0, 2, 0, NULL, NULL, NULL);");
    const TccPermissions permissions = list();
    // FocusStatus before custom.service pins a case-sensitive order, as upper-case letters sort
    // ahead of lower-case ones. The two Camera entries for com.b tie on label and client, and the
    // user's comes first.
    EXPECT_EQ(rows(permissions), (std::vector<Row>{{"Accessibility", "com.z", "Denied", "user"},
                                                  {"Camera", "com.a", "Allowed", "system"},
                                                  {"Camera", "com.b", "Allowed", "user"},
                                                  {"Camera", "com.b", "Unknown", "system"},
                                                  {"FocusStatus", "com.a", "Limited", "user"},
                                                  {"custom.service", "com.a", "Unknown", "user"}}));
    EXPECT_FALSE(permissions.needs_full_disk_access);
    EXPECT_EQ(permissions.message, std::nullopt);
    // A NULL time is written as null instead of being dropped, and the raw service name travels
    // beside its label.
    EXPECT_EQ(core::Json(permissions.entries[1]).dump(),
              R"({"service":"kTCCServiceCamera","service_label":"Camera","client":"com.a","status":"Allowed","last_modified":null,"scope":"system"})");
    EXPECT_EQ(permissions.entries[0].last_modified, 1700000001);
}

// Dot-commands in the user's start-up file would otherwise print before the JSON. The tool looks
// for that file in the password database's home folder first, so the body runs as a user the
// database does not list, whose start-up file is the one under HOME.
TEST_F(TccDatabases, AStartUpFileOfTheUserDoesNotReachTheOutput)
{
    home_.write_text(".sqliterc", ".print hello from sqliterc\n");
    write_sqlite(user_db(), std::string(kCurrentLayout) + current_row("kTCCServiceCamera", "com.b", 2, 1700000000));
    // Handed over after the files are written, so that they belong to the user who will read them.
    testing_support::give_to_unprivileged_user(home_.path(), testing_support::kUnlistedUid);
    testing_support::run_as_unprivileged(
        [&] { EXPECT_EQ(rows(list()), (std::vector<Row>{{"Camera", "com.b", "Allowed", "user"}})); },
        testing_support::kUnlistedUid);
}

// A value stored as REAL keeps its fraction in the tool's output: only a column without integer
// affinity can hold one, as a hand-made table does.
TEST_F(TccDatabases, ARealAuthorisationValueIsNotAnInteger)
{
    // With INTEGER affinity the column would store 2.0 as the integer 2, and the status would come
    // out as Allowed.
    write_sqlite(user_db(), "CREATE TABLE access (service, client, auth_value, last_modified);"
                            "INSERT INTO access VALUES ('kTCCServiceCamera', 'com.real', 2.0, 1.5);");
    const TccPermissions permissions = list();
    ASSERT_EQ(permissions.entries.size(), 1U);
    // An unusable value costs the row its status or time, but not its place in the list.
    EXPECT_EQ(permissions.entries[0].status, "Unknown");
    EXPECT_EQ(permissions.entries[0].last_modified, std::nullopt);
}

// The length of the expected statuses also fixes how many rows survive: an empty list means that
// nothing was kept.
struct RowsCase {
    // Becomes part of the test's name, so it must be made of letters, digits and underscores and
    // differ from case to case.
    const char* name;
    const char* output;
    std::vector<std::string> statuses;  // one per entry kept
};
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }
class TccRows : public ::testing::TestWithParam<RowsCase> {};

// A missing or unusable auth_value keeps the row as Unknown, whereas a service or client that is
// not text drops it. The out-of-range case holds 2^64 + 2, which would wrap to 2 and read as
// Allowed if it were cut to 64 bits. Text that is not a JSON array yields no rows.
TEST_P(TccRows, KeepsRowsWithTextServiceAndClient)
{
    std::vector<std::string> statuses;
    for (const TccEntry& entry : parse_tcc_rows(GetParam().output, "user"))
        statuses.push_back(entry.status);
    EXPECT_EQ(statuses, GetParam().statuses);
}

// Hand-written in the tool's -json form.
INSTANTIATE_TEST_SUITE_P(Outputs, TccRows, ::testing::Values(
    RowsCase{"status_values", R"([{"service":"s","client":"c","auth_value":0,"last_modified":1},
{"service":"s","client":"c","auth_value":1},{"service":"s","client":"c","auth_value":2},
{"service":"s","client":"c","auth_value":3},{"service":"s","client":"c","auth_value":5},
{"service":"s","client":"c","auth_value":-1},{"service":"s","client":"c"}])",
             {"Denied", "Unknown", "Allowed", "Limited", "Unknown", "Unknown", "Unknown"}},
    RowsCase{"fraction_and_out_of_range", R"([{"service":"s","client":"c","auth_value":2.0},
{"service":"s","client":"c","auth_value":18446744073709551618}])", {"Unknown", "Unknown"}},
    RowsCase{"null_service_and_number_client_skipped", R"([{"service":null,"client":"c","auth_value":2},
{"service":"s","client":7,"auth_value":2},"row",{"service":"s","client":"c","auth_value":2}])", {"Allowed"}},
    RowsCase{"no_rows_prints_nothing", "", {}},
    RowsCase{"not_json", "hello\n[{\"service\":\"s\",\"client\":\"c\"}]", {}},
    RowsCase{"not_an_array", R"({"service":"s","client":"c"})", {}}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

// The prefix is matched with its exact case: kTCCService alone leaves an empty label, and the
// lower-case spelling comes back untouched.
TEST(TccLabels, KnownServicesHaveNamesOthersLoseThePrefix)
{
    EXPECT_EQ(tcc_service_label("kTCCServiceSystemPolicyAllFiles"), "Full Disk Access");
    EXPECT_EQ(tcc_service_label("kTCCServiceWillow"), "Home Data");
    EXPECT_EQ(tcc_service_label("kTCCServiceFocusStatus"), "FocusStatus");
    EXPECT_EQ(tcc_service_label("kTCCService"), "");
    EXPECT_EQ(tcc_service_label("custom.service"), "custom.service");
    EXPECT_EQ(tcc_service_label("ktccservicecamera"), "ktccservicecamera");
}

// The steps build on each other, so their order matters: nothing exists, then one database reads,
// then a fake tool refuses both, then the tool is gone.
TEST_F(TccDatabases, UnreadableDatabasesDecideTheNote)
{
    const std::string unreadable = "The permissions database could not be read.";
    TccPermissions absent = list();
    EXPECT_TRUE(absent.entries.empty());
    EXPECT_FALSE(absent.needs_full_disk_access);
    EXPECT_EQ(absent.message, unreadable);

    testing_support::write_text_file(user_db(), "not a database");
    // A table without rows still counts as read, which is enough to suppress the note.
    write_sqlite(system_db(), kOlderLayout);
    TccPermissions one_read = list();
    EXPECT_FALSE(one_read.needs_full_disk_access);
    EXPECT_EQ(one_read.message, std::nullopt) << "the other failed, but not by a refusal";

    EXPECT_EQ(list_tcc_permissions(std::nullopt, home_.path() / "none").message, unreadable);

    // From here on sqlite3 is the fake, so the calls counted below leave out the listings above.
    FakeTools fakes;
    fakes.install("sqlite3", FakeToolSpec{.stderr_text = "Error: unable to open database: authorization denied\n", .exit_code = 1});
    TccPermissions refused = list();
    EXPECT_TRUE(refused.needs_full_disk_access);
    EXPECT_EQ(refused.message,
              "Full Disk Access is required to read this. Grant it in System Settings → Privacy & Security → Full Disk Access, then Refresh.");
    // The error is the tool's stderr without its final newline.
    EXPECT_EQ(query_tcc_database(user_db(), "SELECT 1").error(), "Error: unable to open database: authorization denied");
    const auto calls = fakes.calls("sqlite3");
    ASSERT_EQ(calls.size(), 5U) << "two queries per database, then the direct one";
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-init", "/dev/null", "-readonly", "-json", user_db().string(),
                                                       "SELECT service, client, auth_value, last_modified FROM access"}));
    // The alias gives both layouts the same column name in the output, so the rows can be parsed
    // alike. A refusal of the first query does not stop this second one.
    EXPECT_EQ(calls[1].argv.back(), "SELECT service, client, allowed AS auth_value, last_modified FROM access");

    fakes.remove("sqlite3");
    EXPECT_EQ(query_tcc_database(user_db(), "SELECT 1").error(), "Could not run sqlite3: No such file or directory (os error 2)");
    // A tool that cannot be started is not a refusal, so the note does not ask for access.
    EXPECT_EQ(list().message, unreadable);
}

// Root opens every file, so the refused open has to happen as an ordinary user.
TEST_F(TccDatabases, ARefusedOpenIsADenial)
{
    write_sqlite(user_db(), std::string(kCurrentLayout) + current_row("kTCCServiceCamera", "com.u", 2, 1));
    write_sqlite(system_db(), std::string(kCurrentLayout) + current_row("kTCCServiceMicrophone", "com.s", 2, 1));
    testing_support::give_to_unprivileged_user(home_.path());
    testing_support::run_as_unprivileged([&] {
        // Clearing the permission bits shuts out the owner too, as long as the owner is not root.
        fs::permissions(user_db(), fs::perms::none);
        TccPermissions partial = list();
        EXPECT_EQ(rows(partial), (std::vector<Row>{{"Microphone", "com.s", "Allowed", "system"}}));
        // One refusal beside one successful read gives a partial list with its own note; the flag
        // is raised below, once neither database opens.
        EXPECT_FALSE(partial.needs_full_disk_access);
        EXPECT_EQ(partial.message, "Only part of the permissions database could be read. Grant Full Disk Access to see all of it.");

        fs::permissions(system_db(), fs::perms::none);
        TccPermissions none = list();
        EXPECT_TRUE(none.entries.empty());
        EXPECT_TRUE(none.needs_full_disk_access);
    });
}

}  // namespace
}  // namespace brisklane::privacy
