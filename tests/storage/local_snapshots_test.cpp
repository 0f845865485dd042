/*
 * Checks how text from the `tmutil` tool becomes snapshot records and what is sent back to it. One
 * line is parsed first, then a whole listing, then the listing's failures, and last the deletion
 * of a snapshot by its date. The parsing cases call a plain function; the others put a fake
 * `tmutil` in place before the call and, where the arguments matter, read the recorded ones
 * afterwards.
 */
#include "storage/local_snapshots.h"

#include <gtest/gtest.h>

#include "support/fake_tools.h"
#include "support/source_fixture.h"

namespace brisklane::storage {
namespace {

using testing_support::FakeToolSpec;
using testing_support::FakeTools;
using testing_support::read_source_fixture;

struct SnapshotNameCase {
    const char* name;
    const char* line;
    const char* date;  // nullptr: not a snapshot
    // Equals `date` when the time part cannot be split into hours, minutes and seconds.
    const char* display_date;
    const char* kind;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name, not the struct's
// raw bytes.
void PrintTo(const SnapshotNameCase& c, std::ostream* os) { *os << c.name; }
class ParseSnapshotName : public testing::TestWithParam<SnapshotNameCase> {};

TEST_P(ParseSnapshotName, ReadsKindAndDate)
{
    const SnapshotNameCase& c = GetParam();
    const auto got = parse_snapshot_name(c.line);
    if (c.date == nullptr) {
        EXPECT_FALSE(got) << "took a line that is no snapshot";
        return;
    }
    // Must stop the test here, since the lines below dereference the result.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->date, c.date);
    EXPECT_EQ(got->display_date, c.display_date);
    EXPECT_EQ(got->kind, c.kind);
    // Every kind but "timeMachine" counts as system-managed. The `string_view` makes this compare
    // text; two `const char*` would compare addresses.
    EXPECT_EQ(got->system_managed, std::string_view(c.kind) != "timeMachine");
}

// The first row loses its blanks, the carriage return, the prefix and ".local", and 103045 is
// shown as 10:30:45. With 10304x the date is still taken but shown unchanged. Names without the
// Time Machine prefix become their own date. The last argument turns `name` into the test's name,
// so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ParseSnapshotName, testing::Values(
    SnapshotNameCase{"time_machine", "  com.apple.TimeMachine.2024-01-15-103045.local \r", "2024-01-15-103045", "2024-01-15 10:30:45", "timeMachine"},
    SnapshotNameCase{"time_machine_without_suffix", "com.apple.TimeMachine.2024-01-15-103045", "2024-01-15-103045", "2024-01-15 10:30:45", "timeMachine"},
    SnapshotNameCase{"odd_time_part", "com.apple.TimeMachine.2024-01-15-10304x.local", "2024-01-15-10304x", "2024-01-15-10304x", "timeMachine"},
    SnapshotNameCase{"system_update", "com.apple.os.update-ABC123", "com.apple.os.update-ABC123", "com.apple.os.update-ABC123", "systemUpdate"},
    SnapshotNameCase{"other", "com.apple.other.snapshot", "com.apple.other.snapshot", "com.apple.other.snapshot", "other"},
    SnapshotNameCase{"header", "Snapshots for disk /:", nullptr, nullptr, nullptr},
    SnapshotNameCase{"too_short", "com.apple", nullptr, nullptr, nullptr}),
    [](const testing::TestParamInfo<SnapshotNameCase>& info) { return info.param.name; });

TEST(ListLocalSnapshots, ParsesTheToolsListingInOrder)
{
    FakeTools tools;
    tools.install("tmutil", FakeToolSpec{.stdout_text = read_source_fixture("storage/tmutil_listlocalsnapshots.txt")});
    const auto listed = tmutil_list_local_snapshots();
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 3u) << "the header line is skipped";
    EXPECT_EQ((*listed)[0].display_date, "2024-01-15 10:30:45");
    EXPECT_EQ((*listed)[1].date, "2024-01-16-091500");
    EXPECT_EQ((*listed)[2].kind, "systemUpdate");
    // The recorded arguments start after the program's name.
    EXPECT_EQ(tools.calls("tmutil").at(0).argv, (std::vector<std::string>{"listlocalsnapshots", "/"}));
}

struct FailureCase {
    const char* name;
    FakeToolSpec answer;
    // When true, `answer` is ignored and no `tmutil` can be found.
    bool absent;
    const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class ListLocalSnapshotsFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ListLocalSnapshotsFailure, SaysWhy)
{
    FakeTools tools;
    if (GetParam().absent)
        tools.remove("tmutil");
    else
        tools.install("tmutil", GetParam().answer);
    const auto listed = tmutil_list_local_snapshots();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), GetParam().message);
}

// Text on stderr, trimmed, is preferred to the exit status: status 70 does not appear in the
// message. A nonzero status fails the call even when stdout holds a valid snapshot line, as in the
// last row.
INSTANTIATE_TEST_SUITE_P(Failures, ListLocalSnapshotsFailure, testing::Values(
    FailureCase{"absent", {}, true, "Failed to run tmutil: No such file or directory (os error 2)"},
    FailureCase{"said_why", {.stderr_text = "  Unable to list snapshots\n", .exit_code = 70}, false, "Unable to list snapshots"},
    FailureCase{"said_nothing", {.stdout_text = "com.apple.TimeMachine.2024-01-15-103045.local\n", .exit_code = 3}, false,
        "tmutil exited with status 3"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

struct TokenCase {
    const char* name;
    const char* given;
    const char* error;  // nullptr: deleted
    const char* token_run;  // what reached the tool; nullptr: nothing ran
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }
class DeleteLocalSnapshot : public testing::TestWithParam<TokenCase> {};

TEST_P(DeleteLocalSnapshot, PassesOnlyTimeMachineDates)
{
    const TokenCase& c = GetParam();
    FakeTools tools;
    // Installed for the refused tokens too, so a call that got through would be recorded.
    tools.install("tmutil", {});
    const auto done = tmutil_delete_local_snapshot(c.given);
    // `done.error()` is read only when there is an error; an unexpected success is compared as
    // "deleted" instead.
    if (c.error == nullptr)
        EXPECT_TRUE(done) << done.error();
    else
        EXPECT_EQ(done ? std::string("deleted") : done.error(), c.error);
    const auto calls = tools.calls("tmutil");
    if (c.token_run == nullptr) {
        // The message is built only on failure, when there is a first call to read.
        EXPECT_TRUE(calls.empty()) << "the tool ran with " << calls.at(0).argv.at(1);
        return;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"deletelocalsnapshots", c.token_run}));
}

// Blanks around a date are trimmed before it reaches the tool. Digits and separators alone are not
// enough, as 2024.01:15 shows, and option-like tokens never become arguments. The system update
// token is the very text the parser gives as that snapshot's `date`, so a listed entry can still
// be refused here.
INSTANTIATE_TEST_SUITE_P(Tokens, DeleteLocalSnapshot, testing::Values(
    TokenCase{"date_with_blanks", "  2024-01-15-103045 ", nullptr, "2024-01-15-103045"},
    TokenCase{"help_option", "-h", "Refusing to delete a system-managed or invalid snapshot token: -h", nullptr},
    TokenCase{"end_of_options", "--", "Refusing to delete a system-managed or invalid snapshot token: --", nullptr},
    TokenCase{"digits_and_dots", "2024.01:15", "Refusing to delete a system-managed or invalid snapshot token: 2024.01:15", nullptr},
    TokenCase{"system_update", "com.apple.os.update-ABC123",
        "Refusing to delete a system-managed or invalid snapshot token: com.apple.os.update-ABC123", nullptr},
    TokenCase{"blank", "   ", "No snapshot date provided.", nullptr}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::storage
