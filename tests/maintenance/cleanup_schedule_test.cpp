/*
 * Checks reading, writing and validating the cleanup schedule kept as JSON in the data folder. A
 * load has three results: an error, success with no schedule because there is no file, or success
 * with a record, so tests look at the outer result before the inner one. Parsing refuses malformed
 * records, while the range and type checks are a separate step on a record already in memory. Each
 * test that touches the disk writes its own file in a fresh temporary folder.
 */
#include "maintenance/cleanup_schedule.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brisklane::maintenance {
namespace {

// One file content and the start of the error it should give. A null `file` and a null
// `error_prefix` together mean that a missing file counts as success.
struct LoadCase {
    const char* name;
    const char* file;  // nullptr: no schedule file
    const char* error_prefix;  // nullptr: the load succeeds
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
class LoadSchedule : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadSchedule, RefusesAnyFaultyRecordWhole)
{
    const LoadCase& c = GetParam();
    testing_support::TempDir data;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the load opens the file.
    if (c.file)
        std::ofstream(data.path() / "cleanup_schedule.json") << c.file;
    auto loaded = load_cleanup_schedule(data.path());
    if (c.error_prefix) {
        ASSERT_FALSE(loaded) << "accepted a faulty schedule";
        EXPECT_TRUE(loaded.error().starts_with(c.error_prefix)) << loaded.error();
        return;
    }
    ASSERT_TRUE(loaded) << loaded.error();
    // Success alone is not enough: a missing file must give an empty result, and a present one
    // must give a record.
    EXPECT_EQ(loaded->has_value(), c.file != nullptr);
}

constexpr const char* kParse = "Could not parse cleanup schedule: ";

// Most faulty cases fix just the common prefix, leaving the parser free in its detail; the
// duplicate and missing field cases fix the named field too. The duplicate matters because taking
// the last value would turn on a schedule whose first value is off. An hour of 256 would wrap to 0
// in a byte and look like midnight, so it must be refused before any narrowing.
INSTANTIATE_TEST_SUITE_P(Files, LoadSchedule, testing::Values(
    LoadCase{"no_file_is_no_schedule", nullptr, nullptr},
    LoadCase{"minimal", R"({"enabled":true,"interval":"weekly","hour":3,"minute":30,"cleanup_type":"junk"})", nullptr},
    LoadCase{"broken_json", R"({"enabled":true,)", kParse},
    LoadCase{"duplicate_key", R"({"enabled":false,"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})",
        "Could not parse cleanup schedule: duplicate field `enabled`"},
    LoadCase{"missing_required", R"({"enabled":true,"interval":"daily","hour":3,"cleanup_type":"junk"})",
        "Could not parse cleanup schedule: missing field `minute`"},
    LoadCase{"hour_past_a_byte", R"({"enabled":true,"interval":"daily","hour":256,"minute":0,"cleanup_type":"junk"})", kParse},
    LoadCase{"negative_minute", R"({"enabled":true,"interval":"daily","hour":3,"minute":-1,"cleanup_type":"junk"})", kParse},
    LoadCase{"real_hour", R"({"enabled":true,"interval":"daily","hour":3.0,"minute":0,"cleanup_type":"junk"})", kParse},
    LoadCase{"enabled_as_text", R"({"enabled":"yes","interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})", kParse},
    LoadCase{"step_not_boolean", R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk","steps":{"flush_dns":1}})", kParse},
    LoadCase{"not_an_object", "[]", kParse}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(LoadScheduleFields, AbsentOptionalsTakeTheirDefaults)
{
    testing_support::TempDir data;
    std::ofstream(data.path() / "cleanup_schedule.json")
        << R"({"enabled":true,"interval":"monthly","hour":23,"minute":59,"cleanup_type":"both","extra":1})";
    auto loaded = load_cleanup_schedule(data.path());
    // The first test is for a load without error, the second for a record being present; both must
    // hold before the double dereference below.
    ASSERT_TRUE(loaded && *loaded);
    const CleanupSchedule& s = **loaded;
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.interval, "monthly");
    EXPECT_EQ(s.hour, 23);
    EXPECT_EQ(s.minute, 59);
    EXPECT_EQ(s.cleanup_type, "both");
    EXPECT_FALSE(s.steps);
    EXPECT_TRUE(s.notify_on_completion);
}

// A `steps` object that names one step leaves the others on, so switching a step off takes an
// explicit false. A null `steps` is kept apart from an object: it loads as no steps at all, not as
// a set of defaults.
TEST(LoadScheduleFields, StepsMissingKeysRunAndNullMeansNone)
{
    testing_support::TempDir data;
    const auto file = data.path() / "cleanup_schedule.json";
    std::ofstream(file) << R"({"enabled":false,"interval":"daily","hour":0,"minute":0,"cleanup_type":"junk",)"
                           R"("steps":{"empty_trash":false},"notify_on_completion":false})";
    auto loaded = load_cleanup_schedule(data.path());
    ASSERT_TRUE(loaded && *loaded);
    ASSERT_TRUE((*loaded)->steps);
    const ScheduleSteps& steps = *(*loaded)->steps;
    EXPECT_TRUE(steps.clear_caches);
    EXPECT_FALSE(steps.empty_trash);
    EXPECT_TRUE(steps.flush_dns);
    EXPECT_TRUE(steps.purge_memory);
    EXPECT_FALSE((*loaded)->notify_on_completion);

    // Opening the file again truncates it, so the second load sees this record and nothing of the
    // first.
    std::ofstream(file) << R"({"enabled":false,"interval":"daily","hour":0,"minute":0,"cleanup_type":"junk","steps":null})";
    loaded = load_cleanup_schedule(data.path());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_FALSE((*loaded)->steps);
}

TEST(LoadScheduleFolder, UnreadableFileAndUnknownFolderAreErrors)
{
    testing_support::TempDir data;
    std::filesystem::create_directory(data.path() / "cleanup_schedule.json");  // stat-able, not readable as a file
    auto loaded = load_cleanup_schedule(data.path());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("Could not read cleanup schedule: ")) << loaded.error();

    // A data folder that could not be resolved is passed in as an error. It must come out
    // unchanged, without the read or parse prefix, so the user sees the real cause.
    auto unknown = load_cleanup_schedule(std::unexpected(std::string("Could not resolve application data directory")));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Could not resolve application data directory");
}

TEST(LoadScheduleFile, AFileFarLargerThanAScheduleIsRefusedUnread)
{
    testing_support::TempDir data;
    {
        // The inner block closes the stream before the file is resized. Text still in the buffer
        // would otherwise reach the disk after the size was set.
        std::ofstream sparse(data.path() / "cleanup_schedule.json");
        sparse << R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})";
    }
    // The file grows to 67108864 bytes, 1024 times the limit of 65536, and the added part reads as
    // zeros. The error must speak of the size and not of parsing, although the file begins with a
    // valid record.
    std::filesystem::resize_file(data.path() / "cleanup_schedule.json", std::uintmax_t{64} << 20);  // sparse: costs no disk
    auto loaded = load_cleanup_schedule(data.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "Could not read cleanup schedule: Larger than 65536 bytes");
}

TEST(ScheduleFile, WritesEveryKeyInOrderAndReadsItBack)
{
    testing_support::TempDir data;
    std::ofstream(data.path() / "cleanup_schedule.json")
        << R"({"enabled":true,"interval":"daily","hour":3,"minute":5,"cleanup_type":"junk"})";
    auto loaded = load_cleanup_schedule(data.path());
    ASSERT_TRUE(loaded && *loaded);
    // The `nested` folder does not exist yet, so saving has to make it.
    const auto file = data.path() / "nested/cleanup_schedule.json";
    ASSERT_TRUE(save_cleanup_schedule(file, **loaded));
    // Keys the loaded file left out are written with their values, `steps` as null and the
    // notification as true. The comparison is byte for byte, so key order, the two-space indent
    // and the missing final newline are all part of the format.
    const std::string expected = "{\n  \"enabled\": true,\n  \"interval\": \"daily\",\n  \"hour\": 3,\n  \"minute\": 5,\n"
                                 "  \"cleanup_type\": \"junk\",\n  \"steps\": null,\n  \"notify_on_completion\": true\n}";
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    // Owner read and write and nothing else, that is mode 0600, so group and others get no access.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Values for a schedule built directly in memory. This reaches the checks without the parser, so
// each case meets the rule it is aimed at.
struct CheckCase {
    const char* name;
    bool enabled;
    std::uint8_t hour;
    std::uint8_t minute;
    const char* type;
    const char* error;  // nullptr: accepted
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
class CheckSchedule : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckSchedule, RefusesWhatTheAgentCannotRunAsMeant)
{
    const CheckCase& c = GetParam();
    CleanupSchedule schedule{c.enabled, "daily", c.hour, c.minute, c.type, std::nullopt, true};
    auto checked = check_cleanup_schedule(schedule);
    if (c.error == nullptr) {
        EXPECT_TRUE(checked) << checked.error();
        return;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
}

// The accepted 23:59 and the refused 24 and 60 sit on both sides of each limit. A disabled
// schedule passes even with 99, 99 and an unknown type: it will not run, and refusing it would
// keep a user from switching off a record with bad old values.
INSTANTIATE_TEST_SUITE_P(Values, CheckSchedule, testing::Values(
    CheckCase{"last_minute_of_the_day", true, 23, 59, "both", nullptr},
    CheckCase{"hour_24", true, 24, 0, "junk", "Hour out of range: 24 (use 0 to 23)"},
    CheckCase{"minute_60", true, 2, 60, "junk", "Minute out of range: 60 (use 0 to 59)"},
    CheckCase{"unknown_type", true, 2, 0, "weekly", "Unknown cleanup type: weekly (use smart-care, junk or both)"},
    CheckCase{"disabled_keeps_old_values", false, 99, 99, "weekly", nullptr}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::maintenance
