#include "app/scheduled_start.h"

#include "app/native_texts.h"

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

// A run that finds no junk and shows no notification.
maintenance::ScheduledRunServices quiet_services()
{
    maintenance::ScheduledRunServices services;
    services.scan_junk = [] { return std::expected<std::vector<junk::JunkCategory>, std::string>(); };
    services.notify = [](const std::string&, const std::string&) {};
    services.text = translate_with;
    return services;
}

TEST_P(ScheduledStart, PrintsOneTextForTheSchedule)
{
    const ScheduleCase& c = GetParam();
    testing_support::TempDir data;
    if (c.file)
        std::ofstream(data.path() / "cleanup_schedule.json") << c.file;
    const std::string text = scheduled_start_text(data.path(), quiet_services());
    EXPECT_TRUE(text.starts_with(c.line_prefix)) << text;
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduledStart, testing::Values(
    ScheduleCase{"no_file", nullptr, "No cleanup schedule configured; nothing to do."},
    ScheduleCase{"broken_json", "{\"enabled\":", "Failed to load schedule: Could not parse cleanup schedule: "},
    ScheduleCase{"enabled_missing", "{}", "Failed to load schedule: Could not parse cleanup schedule: "},
    ScheduleCase{"disabled", R"({"enabled":false,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})", "Scheduled cleanup is disabled; nothing to do."},
    ScheduleCase{"enabled", R"({"enabled":true,"interval":"daily","hour":3,"minute":0,"cleanup_type":"junk"})",
        "Scheduled cleanup complete — 0 B reclaimed.\nCleared caches & logs (~0 B reclaimed)"}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

TEST(ScheduledStartFolder, UnknownDataFolderIsALoadFailure)
{
    EXPECT_EQ(scheduled_start_text(std::unexpected(std::string("Could not resolve application data directory")), quiet_services()),
        "Failed to load schedule: Could not resolve application data directory");
}

}  // namespace
}  // namespace brisklane::app
