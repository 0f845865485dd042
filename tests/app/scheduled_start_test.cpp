#include "app/scheduled_start.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brisklane::app {
namespace {

struct ScheduleCase {
    const char* name;
    const char* file;  // nullptr: no schedule file
    const char* line_prefix;
};
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
class ScheduledStart : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduledStart, PrintsOneLineForTheSchedule)
{
    const ScheduleCase& c = GetParam();
    testing_support::TempDir data;
    if (c.file)
        std::ofstream(data.path() / "cleanup_schedule.json") << c.file;
    EXPECT_TRUE(scheduled_start_line(data.path()).starts_with(c.line_prefix)) << scheduled_start_line(data.path());
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduledStart, testing::Values(
    ScheduleCase{"no_file", nullptr, "No cleanup schedule configured; nothing to do."},
    ScheduleCase{"broken_json", "{\"enabled\":", "Failed to load schedule: Could not parse cleanup schedule: "},
    ScheduleCase{"enabled_missing", "{}", "Failed to load schedule: Could not parse cleanup schedule: "},
    ScheduleCase{"disabled", R"({"enabled":false,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})", "Scheduled cleanup is disabled; nothing to do."},
    // The cleanup run itself is not in this build: it must not claim to have cleaned.
    ScheduleCase{"enabled", R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})", "Scheduled cleanup is not available in this build"}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

TEST(ScheduledStartFolder, UnknownDataFolderIsALoadFailure)
{
    EXPECT_EQ(scheduled_start_line(std::unexpected(std::string("Could not resolve application data directory"))),
        "Failed to load schedule: Could not resolve application data directory");
}

}  // namespace
}  // namespace brisklane::app
